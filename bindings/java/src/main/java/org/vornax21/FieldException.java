package org.vornax21;

/**
 * A value that a field cannot hold (too wide, more decimals than the field, negative in an
 * unsigned field, text longer than the field or outside ISO-8859-1), or bytes of a numeric field
 * that are not a number. The message reads {@code "<field>: <detail>"}, for example
 * {@code "code_table[2].entry_weight: 1.00005 has more than the field's 4 decimals"}.
 */
public final class FieldException extends IllegalArgumentException {
  private static final long serialVersionUID = 1L;

  private final String field;
  private final String detail;

  FieldException(String field, String detail) {
    super(field + ": " + detail);
    this.field = field;
    this.detail = detail;
  }

  /** The field's path, table entries counted from 1: {@code "line_table[6].line_unit_amount"}. */
  public String field() {
    return field;
  }

  /** Why the value or the bytes were refused, in one line for a person. */
  public String detail() {
    return detail;
  }
}
