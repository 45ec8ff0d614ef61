package org.vornax21;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigDecimal;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The shared conformance vectors through the raw entry, byte for byte. */
class ConformanceTest {
  private static Vectors vectors;
  private static Vornax21 lib;

  @BeforeAll
  static void load() {
    vectors = Vectors.load();
    lib = Vornax21.load();
  }

  /** Runs cases first, first + step, ... through {@code library}; the mismatches found. */
  private static List<String> run(Vornax21 library, int first, int step) {
    List<String> mismatches = new ArrayList<>();
    for (int k = first; k < vectors.count(); k += step) {
      byte[][] records = vectors.request(k);
      int status = library.call(records[0], records[1], records[2]);
      String mismatch = status != 0 ? "case " + (k + 1) + ": result " + status : vectors.mismatch(k, records);
      if (mismatch != null) mismatches.add(mismatch);
    }
    return mismatches;
  }

  private static void assertAgree(List<String> mismatches) {
    assertTrue(mismatches.isEmpty(),
        mismatches.size() + " cases differ, the first: " + mismatches.subList(0, Math.min(10, mismatches.size())));
  }

  @Test
  void everyCaseAgreesByteForByte() {
    assertTrue(vectors.count() > 0);
    assertAgree(run(lib, 0, 1));
  }

  /** Each thread runs its share of the vectors, then calculates one request object that all share. */
  @Test
  void eightThreadsAtOnceAgree() throws Exception {
    int threads = 8;
    CalcRecord shared = TypicalRequestTest.typicalRequest();
    AdjustmentBlock factor = TypicalRequestTest.factor("1.0000");
    CyclicBarrier start = new CyclicBarrier(threads);
    ExecutorService pool = Executors.newFixedThreadPool(threads);
    try {
      List<Future<List<String>>> parts = new ArrayList<>();
      for (int t = 0; t < threads; ++t) {
        int first = t;
        parts.add(pool.submit(() -> {
          start.await();
          List<String> found = run(lib, first, threads);
          for (int i = 0; i < 100; ++i) {
            Result r = lib.calculate(shared, factor);
            if (!r.returnCode().equals("08") || !r.calc().totalAmount().equals(new BigDecimal("1458.82")))
              found.add("the shared request gave " + r.returnCode() + " " + r.calc().totalAmount());
          }
          return found;
        }));
      }
      List<String> mismatches = new ArrayList<>();
      for (Future<List<String>> part : parts) mismatches.addAll(part.get());
      assertAgree(mismatches);
    } finally {
      pool.shutdownNow();
    }
  }

  /** A second library file is called through the JNA interface, the first through the direct mapping. */
  @Test
  void aSecondLibraryFileAgreesToo() {
    Vornax21 module = Vornax21.load(Path.of(System.getProperty("vornax21.module")));
    assertAgree(run(module, 0, 7));
  }

  @ParameterizedTest(name = "{0}, {1}, {2} bytes")
  @CsvSource({"499, 22, 19", "501, 22, 19", "500, 21, 19", "500, 23, 19", "500, 22, 18", "500, 22, 20", "0, 0, 0"})
  void otherSizesAreRefusedAndNothingIsCalled(int calcSize, int versionSize, int adjustmentSize) {
    byte[] calc = new byte[calcSize];
    byte[] version = new byte[versionSize];
    IllegalArgumentException e =
        assertThrows(IllegalArgumentException.class, () -> lib.call(calc, version, new byte[adjustmentSize]));
    assertTrue(e.getMessage().matches("(CalcRecord|VersionBlock|AdjustmentBlock) has \\d+ bytes, not \\d+"),
        e.getMessage());
    assertEquals(-1, Arrays.mismatch(new byte[calcSize], calc), "the CalcRecord was written");
    assertEquals(-1, Arrays.mismatch(new byte[versionSize], version), "the VersionBlock was written");
  }
}
