package org.vornax21;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.math.BigDecimal;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The typical request (examples/requests/typical.json) built with the typed setters, calculated,
 * and its results read with the typed getters. The figures are what {@code vornax21 calc --json}
 * prints for the same request and factor.
 */
class TypicalRequestTest {
  private static Vornax21 lib;

  @BeforeAll
  static void load() {
    lib = Vornax21.load();
  }

  static CalcRecord typicalRequest() {
    return new CalcRecord()
        .typeCode("329").optionFlag("N").optionCount(0).rateIndicator("0")
        .startDate("20240101").endDate("20240131")
        .entryCode(1, "A0001").groupCode(1, "1000S").entryCount(1, 10).entryWeight(1, new BigDecimal("1.0000"))
        .entryCode(2, "A0002").groupCode(2, "2000T").entryCount(2, 5).entryWeight(2, new BigDecimal("1.25"))
        .lineCode(1, "L001").lineCount(1, 4).lineUnitAmount(1, new BigDecimal("150.00"))
        .lineCode(2, "L002").lineCount(2, 8).lineUnitAmount(2, new BigDecimal("325"))
        .flatAmount(BigDecimal.ZERO).flatSuppressClass(" ").flatSuppressFlag(" ")
        .limitUsedAmount(BigDecimal.ZERO).limitAmount(BigDecimal.ZERO);
  }

  static AdjustmentBlock factor(String factor) {
    return new AdjustmentBlock().adjustmentFactor(new BigDecimal(factor));
  }

  @ParameterizedTest(name = "factor {0}")
  @CsvSource({
    "1.0000, 766.05, 1458.82, 399.88, 292.89, 600.00, 2600.00",
    "1.0370, 789.40, 1500.05, 410.88, 299.77, 617.11, 2674.15"
  })
  void typedFieldsOfTheTypicalRequest(String factor, BigDecimal excess, BigDecimal total, BigDecimal entry1,
      BigDecimal entry2, BigDecimal line1, BigDecimal line2) {
    CalcRecord request = typicalRequest();
    byte[] sent = request.bytes();
    Result result = lib.calculate(request, factor(factor));

    assertEquals("08", result.returnCode());
    assertEquals("code-table entry route, variant C: excess granted", result.meaning());
    assertEquals("C2010.6", result.version().versionId());
    CalcRecord calc = result.calc();
    assertEquals("08", calc.returnCode());
    assertEquals(12, calc.lineCount1_3());
    assertEquals(12, calc.lineCountTotal());
    // Equal including the scale: every amount comes back with the field's 2 decimals.
    assertEquals(excess, calc.excessAmount());
    assertEquals(total, calc.totalAmount());
    assertEquals(entry1, calc.entryAmount(1));
    assertEquals(entry2, calc.entryAmount(2));
    assertEquals(new BigDecimal("0.00"), calc.entryAmount(3));
    assertEquals(line1, calc.lineAmount(1));
    assertEquals(line2, calc.lineAmount(2));
    assertEquals(new BigDecimal("0.00"), calc.lineAmount(6));
    assertEquals(new BigDecimal("0.00"), calc.flatAmount());
    // The request's own fields come back as sent, and the request object is left alone.
    assertEquals(new BigDecimal("325.00"), calc.lineUnitAmount(2));
    assertEquals(new BigDecimal("1.2500"), calc.entryWeight(2));
    assertEquals("A0002", calc.entryCode(2));
    assertArrayEquals(sent, request.bytes());
  }

  @Test
  void aRefusedRequestComesBackWithItsMeaning() {
    Result result = lib.calculate(typicalRequest().startDate("20240201"), factor("1.0000"));
    assertEquals("40", result.returnCode());
    assertEquals("start_date greater than end_date", result.meaning());
    assertEquals(new BigDecimal("0.00"), result.calc().totalAmount());
  }
}
