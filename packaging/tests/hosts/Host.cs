// A C# host on Linux (Mono), written from the calling notes: opens the first
// scale, reads its weight, opens the second without CloseScale (result 2),
// sees the second scale's weight through the running reader and tares it.
// Usage: mono Host.exe FIRST-DEVICE SECOND-DEVICE
using System;
using System.Diagnostics;
using System.Runtime.InteropServices;
using System.Threading;

static class Pondrix
{
    const string Lib = "pondrix";
    const CallingConvention Call = CallingConvention.Cdecl;

    [DllImport(Lib, CallingConvention = Call)] public static extern int OpenDevice([MarshalAs(UnmanagedType.LPStr)] string device, int baudRate);
    [DllImport(Lib, CallingConvention = Call)] public static extern int CloseScale();
    [DllImport(Lib, CallingConvention = Call)] public static extern IntPtr GetStringWeight();
    [DllImport(Lib, CallingConvention = Call)] public static extern IntPtr GetWeightUnit();
    [DllImport(Lib, CallingConvention = Call)] public static extern int Tare();

    public static string Text(IntPtr text) => text == IntPtr.Zero ? null : Marshal.PtrToStringAnsi(text);
}

static class Host
{
    const int DeadlineMs = 20000;

    // The weight once it reads `expected`, or the last one seen at the deadline.
    static string WaitForWeight(string expected)
    {
        var clock = Stopwatch.StartNew();
        string weight = null;
        while (clock.ElapsedMilliseconds < DeadlineMs)
        {
            weight = Pondrix.Text(Pondrix.GetStringWeight());
            if (weight == expected) break;
            Thread.Sleep(20);
        }
        return weight ?? "none";
    }

    static int Main(string[] args)
    {
        Console.WriteLine("first open: " + Pondrix.OpenDevice(args[0], 9600));
        Console.WriteLine("first weight: " + WaitForWeight("12.50") + " " + Pondrix.Text(Pondrix.GetWeightUnit()));
        Console.WriteLine("second open: " + Pondrix.OpenDevice(args[1], 9600));
        Console.WriteLine("second weight: " + WaitForWeight("3.25"));
        Console.WriteLine("Tare: " + Pondrix.Tare());
        Console.WriteLine("close: " + Pondrix.CloseScale());
        return 0;
    }
}
