// Calculates the typical request and prints its results. Needs only vornax21.jar and jna.jar:
//
//   javac -cp vornax21.jar:/usr/share/java/jna.jar Typical.java
//   java -cp vornax21.jar:/usr/share/java/jna.jar:. Typical
//
// The library comes from VORNAX21_LIBRARY, else from the system's search path.
import java.math.BigDecimal;
import org.vornax21.AdjustmentBlock;
import org.vornax21.CalcRecord;
import org.vornax21.Result;
import org.vornax21.Vornax21;

public class Typical {
  public static void main(String[] args) {
    Vornax21 lib = Vornax21.load();
    CalcRecord request = new CalcRecord()
        .typeCode("329").optionFlag("N").rateIndicator("0")
        .startDate("20240101").endDate("20240131")
        .entryCode(1, "A0001").groupCode(1, "1000S").entryCount(1, 10).entryWeight(1, new BigDecimal("1.0000"))
        .entryCode(2, "A0002").groupCode(2, "2000T").entryCount(2, 5).entryWeight(2, new BigDecimal("1.2500"))
        .lineCode(1, "L001").lineCount(1, 4).lineUnitAmount(1, new BigDecimal("150.00"))
        .lineCode(2, "L002").lineCount(2, 8).lineUnitAmount(2, new BigDecimal("325.00"));
    AdjustmentBlock adjustment = new AdjustmentBlock().adjustmentFactor(new BigDecimal("1.0000"));

    Result result = lib.calculate(request, adjustment);
    CalcRecord calc = result.calc();
    System.out.println("library       " + lib.version() + ", rules " + result.version().versionId());
    System.out.println("return_code   " + result.returnCode() + " (" + result.meaning() + ")");
    System.out.println("entry_amount  " + calc.entryAmount(1) + " " + calc.entryAmount(2));
    System.out.println("line_amount   " + calc.lineAmount(1) + " " + calc.lineAmount(2));
    System.out.println("excess_amount " + calc.excessAmount());
    System.out.println("total_amount  " + calc.totalAmount());
  }
}
