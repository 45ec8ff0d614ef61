package org.vornax21;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import org.junit.jupiter.api.Test;

/** Loading the library, its version and its return-code texts. */
class LibraryTest {
  @Test
  void theLoadedLibraryHasTheLayoutsVersion() {
    assertEquals(Layout.LIBRARY_VERSION, Vornax21.load().version());
  }

  @Test
  void returnCodeTextsComeFromTheLibrary() {
    Vornax21 lib = Vornax21.load();
    assertEquals("start_date greater than end_date", lib.returnCodeText("40"));
    assertEquals("type_code in neither accepted set", lib.returnCodeText("10"));
    for (String notACode : new String[] {"99", "4", "400", "", "  ", "4\u20ac"})
      assertNull(lib.returnCodeText(notACode), notACode);
  }

  @Test
  void aFileThatIsNoLibraryIsRefusedNamingIt() {
    Path missing = Path.of("no-such-dir", "libvornax21.so");
    UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class, () -> Vornax21.load(missing));
    assertTrue(e.getMessage().contains(missing.toAbsolutePath().toString()), e.getMessage());
  }
}
