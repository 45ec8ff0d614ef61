package org.vornax21;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * The shared conformance vectors: each case the three records as a host sends them, each
 * expected result the CalcRecord and VersionBlock as the call must leave them. The directory
 * comes from the system property {@code vornax21.conformance}.
 */
final class Vectors {
  static final int CASE_SIZE = CalcRecord.LENGTH + VersionBlock.LENGTH + AdjustmentBlock.LENGTH;
  static final int EXPECTED_SIZE = CalcRecord.LENGTH + VersionBlock.LENGTH;

  private final byte[] cases;
  private final byte[] expected;

  private Vectors(byte[] cases, byte[] expected) {
    this.cases = cases;
    this.expected = expected;
  }

  static Vectors load() {
    String dir = System.getProperty("vornax21.conformance");
    if (dir == null) throw new IllegalStateException("set -Dvornax21.conformance to the vectors' directory");
    try {
      Vectors v = new Vectors(
          Files.readAllBytes(Path.of(dir, "cases.bin")), Files.readAllBytes(Path.of(dir, "expected.bin")));
      if (v.cases.length % CASE_SIZE != 0 || v.expected.length != v.count() * EXPECTED_SIZE)
        throw new IllegalStateException(
            dir + ": cases.bin and expected.bin do not hold the same number of whole cases");
      return v;
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  int count() {
    return cases.length / CASE_SIZE;
  }

  /** Fresh copies of case k's CalcRecord, VersionBlock and AdjustmentBlock. */
  byte[][] request(int k) {
    int at = k * CASE_SIZE;
    return new byte[][] {
      Arrays.copyOfRange(cases, at, at + CalcRecord.LENGTH),
      Arrays.copyOfRange(cases, at + CalcRecord.LENGTH, at + CalcRecord.LENGTH + VersionBlock.LENGTH),
      Arrays.copyOfRange(cases, at + CalcRecord.LENGTH + VersionBlock.LENGTH, at + CASE_SIZE)
    };
  }

  /**
   * What differs between the records after the call and case k's expected result, naming the
   * first field that differs in each record; null when everything agrees.
   */
  String mismatch(int k, byte[][] records) {
    int at = k * EXPECTED_SIZE;
    byte[] calc = Arrays.copyOfRange(expected, at, at + CalcRecord.LENGTH);
    byte[] version = Arrays.copyOfRange(expected, at + CalcRecord.LENGTH, at + EXPECTED_SIZE);
    byte[] adjustment = request(k)[2];
    StringBuilder s = new StringBuilder();
    int i = Arrays.mismatch(calc, records[0]);
    if (i >= 0) s.append(" CalcRecord ").append(CalcRecord.fieldAt(i)).append(" (byte ").append(i).append(')');
    i = Arrays.mismatch(version, records[1]);
    if (i >= 0) s.append(" VersionBlock ").append(VersionBlock.fieldAt(i));
    i = Arrays.mismatch(adjustment, records[2]);
    if (i >= 0) s.append(" AdjustmentBlock ").append(AdjustmentBlock.fieldAt(i));
    return s.length() == 0 ? null : "case " + (k + 1) + ":" + s;
  }
}
