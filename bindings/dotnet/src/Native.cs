// The library's C functions as the runtime calls them. "pondrix" is found
// as Pondrix.dll on Windows and libpondrix.so on Linux, by the runtime's
// search or in the NuGet package's layout (NativeLoader). Winapi is
// __stdcall on 32-bit Windows, as PONDRIX_CALL is, and the platform's one
// convention elsewhere.
using System;
using System.Runtime.InteropServices;

namespace Pondrix
{
    internal static class Native
    {
        internal const string Lib = "pondrix";
        private const CallingConvention Call = CallingConvention.Winapi;

        [StructLayout(LayoutKind.Sequential)]
        internal struct Options
        {
            public UIntPtr Size;
            public int BaudRate, StaleAfterMs, Reconnect, ReconnectMinMs, ReconnectMaxMs, ConnectTimeoutMs, OpenAbsent;
            public IntPtr LogDirectory;
            public IntPtr Callback;
            public IntPtr User;
            public IntPtr Protocol, Framing; // since 1.3.0
            public int PollIntervalMs;
        }

        [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
        internal struct ErrorInfo
        {
            public UIntPtr Size;
            public int Error, OsCode;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 256)] public string Message;
        }

        [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
        internal struct Reading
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
            public int NoWeight; // since 1.2.0
        }

        [StructLayout(LayoutKind.Sequential)]
        internal struct ScaleEvent
        {
            public UIntPtr Size;
            public int Kind, PreviousState;
            public IntPtr Reading;
        }

        [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
        internal struct PortInfo
        {
            public UIntPtr Size;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 256)] public string Device;
            public int PortNumber;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)] public string Kind;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 256)] public string Link;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 128)] public string SystemDevice;
            public int Registered;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 128)] public string FriendlyName;
            public int Usb, UsbVendor, UsbProduct;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 64)] public string SerialNumber;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 128)] public string Manufacturer;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 128)] public string Product;
        }

        [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
        internal struct SaleRules
        {
            public UIntPtr Size;
            public int SettleMs;
            public double Minimum;
            public int MinimumDivisions;
            public double Maximum;
            public int AllowZero, AllowNegative;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 4)] public string Unit;
            public int ZeroBandDivisions;
        }

        internal const int EventReading = 1;
        internal const int EventState = 2;

        [UnmanagedFunctionPointer(Call)]
        internal delegate void Callback(IntPtr scale, IntPtr scaleEvent, IntPtr user);

        [DllImport(Lib, CallingConvention = Call)] internal static extern IntPtr pondrix_strerror(int error);
        [DllImport(Lib, CallingConvention = Call)] internal static extern IntPtr pondrix_version();
        [DllImport(Lib, CallingConvention = Call)] internal static extern IntPtr pondrix_protocol_name(int index);
        // The sized forms: the struct copies here may be older or newer than the library's.
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_options_init_size(ref Options options, UIntPtr size);
        [DllImport(Lib, CallingConvention = Call)] internal static extern void pondrix_error_info_init(ref ErrorInfo info);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_reading_init_size(ref Reading reading, UIntPtr size);
        [DllImport(Lib, CallingConvention = Call)] internal static extern void pondrix_port_info_init(ref PortInfo port);
        [DllImport(Lib, CallingConvention = Call)]
        internal static extern int pondrix_open([MarshalAs(UnmanagedType.LPStr)] string device, ref Options options, out IntPtr scale, ref ErrorInfo why);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_close(IntPtr scale);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_last_error(ScaleHandle scale, ref ErrorInfo info);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_read(ScaleHandle scale, ref Reading reading);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_wait(ScaleHandle scale, int condition, int timeoutMs, ref Reading reading);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_set_callback(ScaleHandle scale, Callback callback, IntPtr user);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_zero(ScaleHandle scale);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_force_zero(ScaleHandle scale);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_tare(ScaleHandle scale);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_zero_point(ScaleHandle scale);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_preset_tare(ScaleHandle scale, double value);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_calibrate(ScaleHandle scale, double value);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_clear_tare(ScaleHandle scale);
        [DllImport(Lib, CallingConvention = Call)]
        internal static extern int pondrix_command(ScaleHandle scale, int command, double value, int timeoutMs, ref int outcome, ref Reading reading);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_list_ports([In, Out] PortInfo[] ports, UIntPtr capacity, out UIntPtr count);

        [DllImport(Lib, CallingConvention = Call)] internal static extern void pondrix_sale_rules_init(ref SaleRules rules);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_set_sale_rules(ScaleHandle scale, ref SaleRules rules);
        [DllImport(Lib, CallingConvention = Call)]
        internal static extern int pondrix_wait_sale_ready(ScaleHandle scale, int timeoutMs, ref Reading reading, out int reason);
        [DllImport(Lib, CallingConvention = Call)] internal static extern int pondrix_take_sale(ScaleHandle scale, ref Reading reading, out int reason);
        [DllImport(Lib, CallingConvention = Call)] internal static extern IntPtr pondrix_sale_reason_name(int reason);
        [DllImport(Lib, CallingConvention = Call)] internal static extern IntPtr pondrix_sale_reason_text(int reason);

        internal static string Text(IntPtr text) => text == IntPtr.Zero ? null : Marshal.PtrToStringAnsi(text);
    }
}
