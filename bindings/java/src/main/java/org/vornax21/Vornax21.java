package org.vornax21;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Platform;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Objects;
import java.util.concurrent.ConcurrentHashMap;

/**
 * The vornax21 library, loaded into this process through JNA.
 *
 * <pre>{@code
 * Vornax21 lib = Vornax21.load();
 * CalcRecord request = new CalcRecord().typeCode("329").optionFlag("N") ... ;
 * Result result = lib.calculate(request, new AdjustmentBlock().adjustmentFactor(new BigDecimal("1.0000")));
 * result.returnCode();             // "08"
 * result.calc().totalAmount();     // 1458.82
 * }</pre>
 *
 * <p>Thread-safe: every call works on its own copy of the records, and the library keeps no state
 * between calls, so one instance serves any number of threads at once.
 */
public final class Vornax21 {
  /** The environment variable that names the library file for {@link #load()}. */
  public static final String LIBRARY_VARIABLE = "VORNAX21_LIBRARY";

  /** The library's entries as JNA maps them. */
  interface Entries extends Library {
    int VORNAX21(byte[] calc, byte[] version, byte[] adjustment);

    String VORNAX21_version();

    int VORNAX21_version_number();

    String VORNAX21_return_code_text(byte[] code);
  }

  /**
   * VORNAX21 mapped directly (a native method bound to the library), which costs about a sixth of a call
   * through the interface. A class binds to one library only: the first that is loaded. A second,
   * different library is called through the interface.
   */
  static final class Direct {
    private static NativeLibrary bound;

    private Direct() {}

    static native int VORNAX21(byte[] calc, byte[] version, byte[] adjustment);

    /** Binds the native method to {@code library} unless another is bound; true when it is bound to it. */
    static synchronized boolean bind(NativeLibrary library) {
      if (bound == null) {
        Native.register(Direct.class, library);
        bound = library;
      }
      return bound == library;
    }
  }

  private final Entries entries;
  private final boolean direct;
  private final ConcurrentHashMap<String, String> meanings = new ConcurrentHashMap<>();

  private Vornax21(String name, String where) {
    NativeLibrary library = NativeLibrary.getInstance(name);
    entries = Native.load(name, Entries.class);
    // Records of another major version may not match the generated layout.
    int number = entries.VORNAX21_version_number();
    if (number / 10000 != Layout.LIBRARY_MAJOR)
      throw new UnsatisfiedLinkError("the vornax21 library " + where + " is version " + entries.VORNAX21_version()
          + "; this binding was generated for the records of " + Layout.LIBRARY_VERSION);
    direct = Direct.bind(library);
  }

  /** The first of {@code names} that loads, each asked for as JNA does. */
  private static String open(String where, String... names) {
    StringBuilder failures = new StringBuilder();
    for (String name : names) {
      try {
        NativeLibrary.getInstance(name);
        return name;
      } catch (UnsatisfiedLinkError e) {
        failures.append(failures.length() == 0 ? "" : "; ").append(e.getMessage().replace('\n', ' ').trim());
      }
    }
    throw new UnsatisfiedLinkError("cannot load the vornax21 library " + where + ": " + failures);
  }

  /**
   * Loads the library named by the environment variable {@value #LIBRARY_VARIABLE}, or when it is
   * unset or empty, {@code vornax21} from the system's search path: as JNA looks for it
   * ({@code jna.library.path}, the linker's directories, {@code libvornax21.so} on LD_LIBRARY_PATH,
   * {@code vornax21.dll} on Windows), else by its run-time name {@code libvornax21.so.1}, as the
   * dynamic linker finds it for a program linked against it.
   *
   * @throws UnsatisfiedLinkError when the library cannot be loaded or has another major version
   */
  public static Vornax21 load() {
    String file = System.getenv(LIBRARY_VARIABLE);
    if (file != null && !file.isEmpty()) return load(Path.of(file));
    String where = "vornax21 (from the system's search path)";
    if (Platform.isWindows()) return new Vornax21(open(where, "vornax21"), where);
    return new Vornax21(open(where, "vornax21", "libvornax21.so." + Layout.LIBRARY_MAJOR), where);
  }

  /**
   * Loads the library file {@code library}.
   *
   * @throws UnsatisfiedLinkError when the library cannot be loaded or has another major version
   */
  public static Vornax21 load(Path library) {
    String file = library.toAbsolutePath().toString();
    return new Vornax21(open(file, file), file);
  }

  /**
   * Calls VORNAX21 on the three records in place: {@code calc} (500 bytes) is read and written,
   * {@code version} (22 bytes) receives the rules' version in bytes 15 to 21, {@code adjustment}
   * (19 bytes) is read. The outcome is the return code in {@code calc}; the result is 0 whenever
   * the call was made.
   *
   * @throws IllegalArgumentException when an array has another length; nothing is called then
   */
  public int call(byte[] calc, byte[] version, byte[] adjustment) {
    Field.checkLength(calc, CalcRecord.LENGTH, "CalcRecord");
    Field.checkLength(version, VersionBlock.LENGTH, "VersionBlock");
    Field.checkLength(adjustment, AdjustmentBlock.LENGTH, "AdjustmentBlock");
    return direct ? Direct.VORNAX21(calc, version, adjustment) : entries.VORNAX21(calc, version, adjustment);
  }

  /**
   * Calculates {@code request} with {@code adjustment}, leaving both unchanged: the result holds
   * the CalcRecord as the call left it, the VersionBlock and the return code with its meaning.
   */
  public Result calculate(CalcRecord request, AdjustmentBlock adjustment) {
    byte[] calc = request.bytes();
    byte[] version = Field.spaces(VersionBlock.LENGTH);
    int status = call(calc, version, adjustment.bytes());
    if (status != 0) throw new IllegalStateException("VORNAX21 refused the call (" + status + ")");
    CalcRecord result = CalcRecord.wrap(calc);
    String code = result.returnCode();
    return new Result(result, VersionBlock.wrap(version), code, returnCodeText(code));
  }

  /** The loaded library's software version, {@code "1.0.0"}. */
  public String version() {
    return entries.VORNAX21_version();
  }

  /**
   * The library's meaning of a return code ({@code "start_date greater than end_date"} for
   * {@code "40"}), or null for anything that is not a code the library writes.
   */
  public String returnCodeText(String code) {
    Objects.requireNonNull(code, "code");
    if (code.length() != 2 || code.charAt(0) > 0x7F || code.charAt(1) > 0x7F) return null;
    // computeIfAbsent keeps no entry for a null meaning, so unknown codes are asked again.
    return meanings.computeIfAbsent(code,
        c -> entries.VORNAX21_return_code_text(c.getBytes(StandardCharsets.ISO_8859_1)));
  }
}
