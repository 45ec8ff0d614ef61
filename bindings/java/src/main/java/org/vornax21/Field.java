package org.vornax21;

import java.math.BigDecimal;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Objects;

/**
 * One field of a record, where it lies and how its bytes read: the generated record classes hold
 * one of these per field and call it for both accessors.
 *
 * <p>Numbers are zoned decimals: one ASCII digit per byte, most significant first, the decimals
 * implied. A signed field carries a negative value in its last byte, the digit plus 0x40
 * ({@code "p"} for 0 to {@code "y"} for 9), so -325.00 in a 9-digit field with 2 decimals is
 * {@code "00003250p"}.
 */
final class Field {
  private static final byte SPACE = ' ';
  private static final int NEGATIVE_ZONE = 0x40;

  private final String name;
  private final int offset;
  private final int length;
  private final int scale;
  // 10 to the power of length: the first integer that the field's digits cannot hold.
  private final long limit;
  private final boolean numeric;
  private final boolean signed;
  // The table the field belongs to, or null outside the tables.
  private final String table;
  private final int tableOffset;
  private final int entryLength;
  private final int entries;

  private Field(String name, int offset, int length, int scale, boolean numeric, boolean signed, String table,
      int tableOffset, int entryLength, int entries) {
    this.name = name;
    this.offset = offset;
    this.length = length;
    this.scale = scale;
    this.limit = BigInteger.TEN.pow(length).longValueExact();
    this.numeric = numeric;
    this.signed = signed;
    this.table = table;
    this.tableOffset = tableOffset;
    this.entryLength = entryLength;
    this.entries = entries;
  }

  static Field text(String name, int offset, int length) {
    return new Field(name, offset, length, 0, false, false, null, 0, 0, 0);
  }

  static Field number(String name, int offset, int length, int scale, boolean signed) {
    return new Field(name, offset, length, scale, true, signed, null, 0, 0, 0);
  }

  /** The same field in each entry of a table; its offset counts from the start of the entry. */
  Field inTable(String tableName, int tableStart, int entryBytes, int entryCount) {
    return new Field(name, offset, length, scale, numeric, signed, tableName, tableStart, entryBytes, entryCount);
  }

  // ---- where the field lies

  /** The field's first byte in the record; entry counts from 1 in a table and is ignored outside. */
  private int at(int entry) {
    if (table == null) return offset;
    if (entry < 1 || entry > entries)
      throw new IndexOutOfBoundsException(table + " has entries 1 to " + entries + ", not " + entry);
    return tableOffset + (entry - 1) * entryLength + offset;
  }

  private String path(int entry) {
    return table == null ? name : table + "[" + entry + "]." + name;
  }

  static byte[] spaces(int size) {
    byte[] bytes = new byte[size];
    Arrays.fill(bytes, SPACE);
    return bytes;
  }

  static byte[] checkLength(byte[] bytes, int size, String record) {
    Objects.requireNonNull(bytes, record);
    if (bytes.length != size)
      throw new IllegalArgumentException(record + " has " + size + " bytes, not " + bytes.length);
    return bytes;
  }

  /** The path of the span that holds byte {@code offset}; {@code starts} ascend from 0. */
  static String pathAt(int[] starts, String[] paths, int size, int offset) {
    if (offset < 0 || offset >= size)
      throw new IndexOutOfBoundsException("byte " + offset + " is outside a record of " + size + " bytes");
    int found = Arrays.binarySearch(starts, offset);
    return paths[found >= 0 ? found : -found - 2];
  }

  /** Zeros into a numeric field, in every entry of a table. */
  void clear(byte[] bytes) {
    for (int entry = 1; entry <= Math.max(entries, 1); ++entry) {
      int start = at(entry);
      Arrays.fill(bytes, start, start + length, (byte) '0');
    }
  }

  // ---- text

  String text(byte[] bytes, int entry) {
    return new String(bytes, at(entry), length, StandardCharsets.ISO_8859_1);
  }

  void text(byte[] bytes, int entry, String value) {
    int start = at(entry);
    Objects.requireNonNull(value, () -> path(entry));
    if (value.length() > length)
      throw new FieldException(path(entry), quoted(value) + " is longer than the field's " + length + " characters");
    for (int i = 0; i < value.length(); ++i)
      if (value.charAt(i) > 0xFF)
        throw new FieldException(path(entry), String.format("%s holds U+%04X, which ISO-8859-1 cannot write",
            quoted(value), (int) value.charAt(i)));
    byte[] encoded = value.getBytes(StandardCharsets.ISO_8859_1);
    System.arraycopy(encoded, 0, bytes, start, encoded.length);
    Arrays.fill(bytes, start + encoded.length, start + length, SPACE);
  }

  // ---- numbers

  /** The digits of the field as an integer (the decimals implied), sign included. */
  private long unscaled(byte[] bytes, int entry) {
    int start = at(entry);
    long value = 0;
    boolean negative = false;
    for (int i = 0; i < length; ++i) {
      int b = bytes[start + i] & 0xFF;
      if (signed && i == length - 1 && b >= '0' + NEGATIVE_ZONE && b <= '9' + NEGATIVE_ZONE) {
        negative = true;
        b -= NEGATIVE_ZONE;
      }
      if (b < '0' || b > '9')
        throw new FieldException(path(entry), "holds " + shown(bytes, start, length) + ", which is not "
            + (signed ? "digits with an optional sign in the last byte" : "all digits"));
      value = value * 10 + (b - '0');
    }
    return negative ? -value : value;
  }

  /** Writes an integer that the caller has checked to fit into the field's digits. */
  private void store(byte[] bytes, int entry, long value) {
    int start = at(entry);
    long rest = Math.abs(value);
    for (int i = length - 1; i >= 0; --i, rest /= 10) bytes[start + i] = (byte) ('0' + rest % 10);
    if (value < 0) bytes[start + length - 1] += NEGATIVE_ZONE;
  }

  int count(byte[] bytes, int entry) {
    return (int) unscaled(bytes, entry);
  }

  void count(byte[] bytes, int entry, int value) {
    at(entry);
    if (value < 0 && !signed)
      throw new FieldException(path(entry), value + " is negative, and the field is unsigned");
    if (Math.abs((long) value) >= limit)
      throw new FieldException(path(entry), value + " has more than the field's " + length + " digits");
    store(bytes, entry, value);
  }

  BigDecimal decimal(byte[] bytes, int entry) {
    return BigDecimal.valueOf(unscaled(bytes, entry), scale);
  }

  /**
   * Stores a value that the field holds exactly: a value with more decimals than the field
   * (other than trailing zeros) would need rounding, and is refused like one that is too wide.
   */
  void decimal(byte[] bytes, int entry, BigDecimal value) {
    at(entry);
    Objects.requireNonNull(value, () -> path(entry));
    String shown = value.toPlainString();
    if (value.signum() < 0 && !signed)
      throw new FieldException(path(entry), shown + " is negative, and the field is unsigned");
    if (value.signum() == 0) {
      store(bytes, entry, 0);
      return;
    }
    // Trailing zeros stripped first, so that neither check needs to scale a huge exponent.
    BigDecimal exact = value.stripTrailingZeros();
    if (exact.scale() > scale)
      throw new FieldException(path(entry), shown + " has more than the field's " + scale + " decimals");
    if (exact.precision() - exact.scale() > length - scale)
      throw new FieldException(path(entry),
          shown + " has more than the field's " + (length - scale) + " integer digits");
    store(bytes, entry, exact.setScale(scale).unscaledValue().longValueExact());
  }

  // ---- messages

  private static String quoted(String value) {
    return "\"" + value + "\"";
  }

  /** Bytes as Latin-1 text in quotes, with each byte outside printable ASCII as \xNN. */
  private static String shown(byte[] bytes, int start, int count) {
    StringBuilder s = new StringBuilder("\"");
    for (int i = start; i < start + count; ++i) {
      int b = bytes[i] & 0xFF;
      if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') s.append((char) b);
      else s.append(String.format("\\x%02X", b));
    }
    return s.append('"').toString();
  }
}
