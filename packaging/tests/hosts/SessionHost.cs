// A C# host of the session API on Linux (Mono), written from the calling
// notes: opens the scale, waits for a stable weight, sends a tare with its own
// confirmation.
// Usage: mono SessionHost.exe DEVICE
using System;
using System.Runtime.InteropServices;

static class PondrixSession
{
    const string Lib = "pondrix";
    const CallingConvention Call = CallingConvention.Cdecl;

    public const int Ok = 0;
    public const int WaitStable = 2;
    public const int WaitTared = 4;
    public const int WaitConfirmed = 6;
    public const int CommandTare = 3;
    public const int OutcomeRefused = 3;

    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
    public struct Options
    {
        public UIntPtr Size;
        public int BaudRate, StaleAfterMs, Reconnect, ReconnectMinMs, ReconnectMaxMs, ConnectTimeoutMs, OpenAbsent;
        public IntPtr LogDirectory, Callback, User;
    }

    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
    public struct ErrorInfo
    {
        public UIntPtr Size;
        public int Error, OsCode;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 256)] public string Message;
    }

    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
    public struct Reading
    {
        public UIntPtr Size;
        public int State, HasWeight;
        public double Net, Tare;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 16)] public string NetText;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 16)] public string TareText;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 4)] public string Unit;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 8)] public string Status;
        public int Decimals, Zero, Tared, Stable, UnderRange, OverRange;
        public ulong Sequence;
        public long AgeMs;
    }

    [DllImport(Lib, CallingConvention = Call)] public static extern void pondrix_options_init(ref Options options);
    [DllImport(Lib, CallingConvention = Call)] public static extern void pondrix_error_info_init(ref ErrorInfo info);
    [DllImport(Lib, CallingConvention = Call)] public static extern void pondrix_reading_init(ref Reading reading);
    [DllImport(Lib, CallingConvention = Call)] public static extern int pondrix_open([MarshalAs(UnmanagedType.LPStr)] string device, ref Options options, out IntPtr scale, ref ErrorInfo why);
    [DllImport(Lib, CallingConvention = Call)] public static extern int pondrix_close(IntPtr scale);
    [DllImport(Lib, CallingConvention = Call)] public static extern int pondrix_wait(IntPtr scale, int condition, int timeoutMs, ref Reading reading);
    [DllImport(Lib, CallingConvention = Call)] public static extern int pondrix_tare(IntPtr scale);
    [DllImport(Lib, CallingConvention = Call)] public static extern int pondrix_command(IntPtr scale, int command, double value, int timeoutMs, ref int outcome, ref Reading reading);
    [DllImport(Lib, CallingConvention = Call)] public static extern IntPtr pondrix_strerror(int error);

    public static string Describe(int error) => Marshal.PtrToStringAnsi(pondrix_strerror(error));
}

static class SessionHost
{
    static int Main(string[] args)
    {
        var options = new PondrixSession.Options();
        PondrixSession.pondrix_options_init(ref options);
        var why = new PondrixSession.ErrorInfo();
        PondrixSession.pondrix_error_info_init(ref why);
        int result = PondrixSession.pondrix_open(args[0], ref options, out IntPtr scale, ref why);
        if (result != PondrixSession.Ok)
        {
            Console.Error.WriteLine("cannot open: " + PondrixSession.Describe(result) + " (" + why.Message + ")");
            return 1;
        }
        var reading = new PondrixSession.Reading();
        PondrixSession.pondrix_reading_init(ref reading);
        result = PondrixSession.pondrix_wait(scale, PondrixSession.WaitStable, 5000, ref reading);
        Console.WriteLine(result == PondrixSession.Ok ? "stable: " + reading.NetText + " " + reading.Unit
                                                      : "no stable weight: " + PondrixSession.Describe(result));
        // The tare and its own outcome, whatever other clients send meanwhile.
        int outcome = PondrixSession.OutcomeRefused;
        result = PondrixSession.pondrix_command(scale, PondrixSession.CommandTare, 0, 3000, ref outcome, ref reading);
        Console.WriteLine(result == PondrixSession.Ok ? "tared: tare " + reading.TareText
                          : "the tare is not confirmed (outcome " + outcome + "): " + PondrixSession.Describe(result));
        Console.WriteLine("close: " + PondrixSession.pondrix_close(scale));
        return 0;
    }
}
