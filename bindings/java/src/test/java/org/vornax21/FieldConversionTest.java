package org.vornax21;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.function.BiConsumer;
import java.util.function.Function;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The conversions between the typed accessors and the records' bytes, at their edges. */
class FieldConversionTest {
  /** The bytes of field {@code path} in a CalcRecord, found through the layout. */
  private static String fieldBytes(byte[] record, String path) {
    int first = -1;
    int last = -1;
    for (int i = 0; i < CalcRecord.LENGTH; ++i) {
      if (!CalcRecord.fieldAt(i).equals(path)) continue;
      if (first < 0) first = i;
      last = i;
    }
    return new String(record, first, last - first + 1, StandardCharsets.ISO_8859_1);
  }

  /** How a test sets a field from text and reads it back. */
  private record Access(BiConsumer<CalcRecord, String> set, Function<CalcRecord, Object> get) {}

  private static Access access(String path) {
    switch (path) {
      case "total_amount": return new Access((r, v) -> r.totalAmount(new BigDecimal(v)), CalcRecord::totalAmount);
      case "limit_amount": return new Access((r, v) -> r.limitAmount(new BigDecimal(v)), CalcRecord::limitAmount);
      case "code_table[3].entry_weight":
        return new Access((r, v) -> r.entryWeight(3, new BigDecimal(v)), r -> r.entryWeight(3));
      case "line_table[2].line_unit_amount":
        return new Access((r, v) -> r.lineUnitAmount(2, new BigDecimal(v)), r -> r.lineUnitAmount(2));
      case "option_count": return new Access((r, v) -> r.optionCount(Integer.parseInt(v)), CalcRecord::optionCount);
      case "line_count_total":
        return new Access((r, v) -> r.lineCountTotal(Integer.parseInt(v)), CalcRecord::lineCountTotal);
      case "line_table[4].line_count":
        return new Access((r, v) -> r.lineCount(4, Integer.parseInt(v)), r -> r.lineCount(4));
      case "type_code": return new Access(CalcRecord::typeCode, CalcRecord::typeCode);
      case "code_table[6].entry_code": return new Access((r, v) -> r.entryCode(6, v), r -> r.entryCode(6));
      default: throw new IllegalArgumentException(path);
    }
  }

  @ParameterizedTest(name = "{0} = {1}")
  @CsvSource(delimiter = '|', ignoreLeadingAndTrailingWhitespace = false, value = {
    // decimals: zero-filled digits, the decimals implied; exact values only
    "total_amount|1458.82|000145882|1458.82",
    "total_amount|0|000000000|0.00",
    "total_amount|1.250|000000125|1.25",
    "total_amount|1E+2|000010000|100.00",
    "total_amount|9999999.99|999999999|9999999.99",
    "limit_amount|123.456|0000123456|123.456",
    "code_table[3].entry_weight|99.9999|999999|99.9999",
    "code_table[3].entry_weight|0.0001|000001|0.0001",
    // a signed field carries a negative value in its last byte, the digit plus 0x40
    "line_table[2].line_unit_amount|-325.00|00003250p|-325.00",
    "line_table[2].line_unit_amount|-0.01|00000000q|-0.01",
    "line_table[2].line_unit_amount|-9999999.99|99999999y|-9999999.99",
    "line_table[2].line_unit_amount|325|000032500|325.00",
    // counts
    "option_count|0|000|0",
    "option_count|999|999|999",
    "line_count_total|99999|99999|99999",
    "line_table[4].line_count|7|007|7",
    // text: ISO-8859-1, padded with spaces
    "type_code|32|32 |32 ",
    "type_code||   |   ",
    "code_table[6].entry_code|\u00e9A|\u00e9A   |\u00e9A   ",
  })
  void valuesAreStoredExactly(String path, String value, String bytes, String readBack) {
    CalcRecord record = new CalcRecord();
    byte[] blank = record.bytes();
    access(path).set().accept(record, value == null ? "" : value);
    assertEquals(bytes, fieldBytes(record.bytes(), path));
    Object got = access(path).get().apply(record);
    // BigDecimal.equals compares the scale too: a getter gives the field's own scale.
    assertEquals(got instanceof BigDecimal ? new BigDecimal(readBack) : got instanceof Integer
        ? (Object) Integer.parseInt(readBack) : readBack, got);
    for (int i = 0; i < CalcRecord.LENGTH; ++i)
      if (blank[i] != record.bytes()[i]) assertEquals(path, CalcRecord.fieldAt(i), "a byte outside the field changed");
  }

  @ParameterizedTest(name = "{0} = {1}")
  @CsvSource(delimiter = '|', value = {
    "total_amount|10000000|10000000 has more than the field's 7 integer digits",
    "total_amount|1E+40|10000000000000000000000000000000000000000 has more than the field's 7 integer digits",
    "total_amount|1.005|1.005 has more than the field's 2 decimals",
    "total_amount|1E-40|0.0000000000000000000000000000000000000001 has more than the field's 2 decimals",
    "total_amount|-0.01|-0.01 is negative, and the field is unsigned",
    "limit_amount|1.0001|1.0001 has more than the field's 3 decimals",
    "code_table[3].entry_weight|100|100 has more than the field's 2 integer digits",
    "line_table[2].line_unit_amount|-10000000|-10000000 has more than the field's 7 integer digits",
    "line_table[2].line_unit_amount|-0.001|-0.001 has more than the field's 2 decimals",
    "option_count|1000|1000 has more than the field's 3 digits",
    "option_count|-1|-1 is negative, and the field is unsigned",
    "line_table[4].line_count|-7|-7 is negative, and the field is unsigned",
    "type_code|3290|\"3290\" is longer than the field's 3 characters",
    "code_table[6].entry_code|\u20ac1|\"\u20ac1\" holds U+20AC, which ISO-8859-1 cannot write",
  })
  void valuesTheFieldCannotHoldAreRefusedNamingItAndChangeNothing(String path, String value, String detail) {
    CalcRecord record = new CalcRecord();
    access(path).set().accept(record, "0");
    byte[] before = record.bytes();
    FieldException e = assertThrows(FieldException.class, () -> access(path).set().accept(record, value));
    assertEquals(path, e.field());
    assertEquals(detail, e.detail());
    assertEquals(path + ": " + detail, e.getMessage());
    assertArrayEquals(before, record.bytes());
  }

  @ParameterizedTest(name = "{0} holding {1}")
  @CsvSource(delimiter = '|', ignoreLeadingAndTrailingWhitespace = false, value = {
    "total_amount|000 45882|\"000 45882\", which is not all digits",
    "total_amount|00003250p|\"00003250p\", which is not all digits",
    "line_table[2].line_unit_amount|0000325p0|\"0000325p0\", which is not digits with an optional sign in the last byte",
    "line_table[2].line_unit_amount|00003250}|\"00003250}\", which is not digits with an optional sign in the last byte",
    "line_table[4].line_count|  3|\"  3\", which is not all digits",
    "option_count|0\u0000\u00ff|\"0\\x00\\xFF\", which is not all digits",
  })
  void numericBytesThatAreNoNumberAreRefusedNamingTheField(String path, String bytes, String detail) {
    byte[] raw = new CalcRecord().bytes();
    int first = 0;
    while (!CalcRecord.fieldAt(first).equals(path)) ++first;
    System.arraycopy(bytes.getBytes(StandardCharsets.ISO_8859_1), 0, raw, first, bytes.length());
    FieldException e = assertThrows(FieldException.class, () -> access(path).get().apply(CalcRecord.wrap(raw)));
    assertEquals(path, e.field());
    assertEquals("holds " + detail, e.detail());
  }

  @Test
  void tableEntriesCountFromOneToSix() {
    CalcRecord record = new CalcRecord().entryAmount(6, new BigDecimal("1.00")).lineCode(1, "L001");
    assertEquals("1.00", record.entryAmount(6).toPlainString());
    assertEquals("code_table[6].entry_amount", CalcRecord.fieldAt(Arrays.mismatch(record.bytes(),
        new CalcRecord().lineCode(1, "L001").bytes())));
    assertEquals(6, CalcRecord.CODE_TABLE_ENTRIES);
    for (int entry : new int[] {0, 7, -1}) {
      IndexOutOfBoundsException e = assertThrows(IndexOutOfBoundsException.class, () -> record.entryAmount(entry));
      assertEquals("code_table has entries 1 to 6, not " + entry, e.getMessage());
      assertThrows(IndexOutOfBoundsException.class, () -> record.lineCode(entry, "L001"));
    }
  }

  @Test
  void aNullValueIsRefusedNamingTheField() {
    CalcRecord record = new CalcRecord();
    NullPointerException e = assertThrows(NullPointerException.class, () -> record.lineUnitAmount(3, null));
    assertEquals("line_table[3].line_unit_amount", e.getMessage());
    assertThrows(NullPointerException.class, () -> record.typeCode(null));
  }

  @Test
  void aBlankRecordHasSpacesAndZerosInItsNumericFields() {
    CalcRecord record = new CalcRecord();
    assertEquals("   ", record.typeCode());
    assertEquals(new BigDecimal("0.00"), record.totalAmount());
    assertEquals(new BigDecimal("0.000"), record.limitAmount());
    assertEquals(new BigDecimal("0.0000"), record.entryWeight(6));
    assertEquals(new BigDecimal("0.00"), record.lineUnitAmount(6));
    assertEquals(0, record.lineCount(6));
    for (int i = 0; i < CalcRecord.LENGTH; ++i)
      if (CalcRecord.fieldAt(i).startsWith("unused_") || CalcRecord.fieldAt(i).endsWith("entry_spare"))
        assertEquals(' ', record.bytes()[i], CalcRecord.fieldAt(i));
    assertEquals(new BigDecimal("0.0000"), new AdjustmentBlock().adjustmentFactor());
    byte[] spaces = " ".repeat(VersionBlock.LENGTH).getBytes(StandardCharsets.ISO_8859_1);
    assertArrayEquals(spaces, new VersionBlock().bytes());
  }

  @Test
  void fromBytesCopiesWrapSharesAndBytesIsACopy() {
    byte[] raw = new CalcRecord().bytes();
    CalcRecord copy = CalcRecord.fromBytes(raw);
    CalcRecord view = CalcRecord.wrap(raw);
    view.typeCode("329");
    assertEquals("329", fieldBytes(raw, "type_code"));
    assertEquals("   ", copy.typeCode());
    copy.bytes()[28] = 'X';
    assertEquals("   ", copy.typeCode());

    IllegalArgumentException e =
        assertThrows(IllegalArgumentException.class, () -> CalcRecord.fromBytes(new byte[501]));
    assertEquals("CalcRecord has 500 bytes, not 501", e.getMessage());
    assertThrows(IllegalArgumentException.class, () -> AdjustmentBlock.wrap(new byte[22]));
  }

  @Test
  void fieldAtNamesEveryByteOfTheRecords() {
    assertEquals("unused_0", CalcRecord.fieldAt(0));
    assertEquals("code_table[1].entry_spare", CalcRecord.fieldAt(76));
    assertEquals("code_table[2].entry_amount", CalcRecord.fieldAt(133));
    assertEquals("unused_466", CalcRecord.fieldAt(499));
    assertEquals("version_id", VersionBlock.fieldAt(21));
    assertEquals("adjustment_factor", AdjustmentBlock.fieldAt(13));
    assertThrows(IndexOutOfBoundsException.class, () -> CalcRecord.fieldAt(500));
    assertThrows(IndexOutOfBoundsException.class, () -> CalcRecord.fieldAt(-1));
  }
}
