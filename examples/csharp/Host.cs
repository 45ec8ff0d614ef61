// A .NET host that calls VORNAX21 through P/Invoke: it runs every case of the shared conformance
// vectors (cases.bin: the three records as a host sends them; expected.bin: the CalcRecord and
// the VersionBlock as the call must leave them) and compares what comes back, byte for byte.
//
//   mcs -out:vornax21_csharp_host.exe Host.cs
//   mono vornax21_csharp_host.exe tests/data/conformance
//
// Where the name "vornax21" of the DllImports leads:
// - .NET on Windows: vornax21.dll, which finds VORNAX21.dll (Windows file names ignore case) next
//   to the program or on PATH. The process must have the DLL's bitness: a 32-bit host (compiled
//   with -platform:x86) needs the x86 DLL, a 64-bit one the x64 DLL. On x86 the entries are
//   __cdecl, as CallingConvention.Cdecl says; on x64 there is one convention.
// - mono on Linux: libvornax21.so, found by the dynamic linker (LD_LIBRARY_PATH, the system's
//   library directories). The build writes vornax21_csharp_host.exe.config beside the program,
//   whose dllmap names the run-time file libvornax21.so.1 instead, so an installation without
//   the development link serves too.
//
// Exit status: 0 when every case agrees, 1 when one differs, 2 when the vectors cannot be read.
using System;
using System.IO;
using System.Runtime.InteropServices;

static class Vornax21Host
{
    // The records' sizes: the entry's contract, and the strides of the vector files.
    const int CalcRecordSize = 500;
    const int VersionBlockSize = 22;
    const int AdjustmentBlockSize = 19;
    const int CaseSize = CalcRecordSize + VersionBlockSize + AdjustmentBlockSize;
    const int ExpectedSize = CalcRecordSize + VersionBlockSize;
    const int MajorVersion = 1;

    // The CalcRecord and VersionBlock are read and written in place; byte arrays are pinned for the
    // call, so the library writes into the arrays themselves.
    [DllImport("vornax21", CallingConvention = CallingConvention.Cdecl)]
    static extern int VORNAX21([In, Out] byte[] calc, [In, Out] byte[] version, [In] byte[] adjustment);

    // A static string of the library: taken as IntPtr, since a string result would be freed by
    // the marshaller.
    [DllImport("vornax21", CallingConvention = CallingConvention.Cdecl)]
    static extern IntPtr VORNAX21_version();

    [DllImport("vornax21", CallingConvention = CallingConvention.Cdecl)]
    static extern int VORNAX21_version_number();

    static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.Error.WriteLine("usage: vornax21_csharp_host DIRECTORY   (holding cases.bin and expected.bin)");
            return 2;
        }
        byte[] cases, expected;
        try
        {
            cases = File.ReadAllBytes(Path.Combine(args[0], "cases.bin"));
            expected = File.ReadAllBytes(Path.Combine(args[0], "expected.bin"));
        }
        catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
        {
            Console.Error.WriteLine("vornax21_csharp_host: " + e.Message);
            return 2;
        }
        int count = cases.Length / CaseSize;
        if (count == 0 || cases.Length % CaseSize != 0 || expected.Length != count * ExpectedSize)
        {
            Console.Error.WriteLine("vornax21_csharp_host: " + args[0] +
                ": cases.bin and expected.bin do not hold the same number (not zero) of whole cases");
            return 2;
        }

        string version = Marshal.PtrToStringAnsi(VORNAX21_version());
        // Records of another major version may not have these sizes.
        if (VORNAX21_version_number() / 10000 != MajorVersion)
        {
            Console.Error.WriteLine("vornax21_csharp_host: the library is version " + version +
                ", this host was written for version " + MajorVersion);
            return 2;
        }

        var calc = new byte[CalcRecordSize];
        var block = new byte[VersionBlockSize];
        var adjustment = new byte[AdjustmentBlockSize];
        int differing = 0;
        for (int k = 0; k < count; ++k)
        {
            int at = k * CaseSize;
            Buffer.BlockCopy(cases, at, calc, 0, CalcRecordSize);
            Buffer.BlockCopy(cases, at + CalcRecordSize, block, 0, VersionBlockSize);
            Buffer.BlockCopy(cases, at + CalcRecordSize + VersionBlockSize, adjustment, 0, AdjustmentBlockSize);
            int status = VORNAX21(calc, block, adjustment);

            string mismatch = status != 0 ? "the call returned " + status
                : Mismatch("CalcRecord", calc, expected, k * ExpectedSize)
                  ?? Mismatch("VersionBlock", block, expected, k * ExpectedSize + CalcRecordSize)
                  ?? Mismatch("AdjustmentBlock", adjustment, cases, at + CalcRecordSize + VersionBlockSize);
            if (mismatch == null) continue;
            if (++differing <= 10) Console.WriteLine("case " + (k + 1) + ": " + mismatch);
        }
        if (differing > 0)
        {
            Console.WriteLine(differing + " of " + count + " cases differ (vornax21 " + version + ")");
            return 1;
        }
        Console.WriteLine("vornax21 " + version + ": " + count + " cases, every record as expected, byte for byte");
        return 0;
    }

    // The first byte of `record` that differs from `want` at `offset`, or null.
    static string Mismatch(string name, byte[] record, byte[] want, int offset)
    {
        for (int i = 0; i < record.Length; ++i)
            if (record[i] != want[offset + i])
                return string.Format("{0} byte {1} is 0x{2:X2}, expected 0x{3:X2}",
                    name, i, record[i], want[offset + i]);
        return null;
    }
}
