using System;
using System.Runtime.InteropServices;

namespace Pondrix
{
    /// <summary>
    /// The twenty compatibility functions of pondrix.h, for hosts written against them: one scale per
    /// process, results 1 (done), 0 (failed), -1 (no scale open) and 2 (replaced an open port) as the
    /// header gives them. New hosts use Scale. Texts are null when the library returns none.
    /// </summary>
    public static class PondrixCompat
    {
        private const CallingConvention Call = CallingConvention.Winapi;

        private static class Exports
        {
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int OpenPort(int portNumber, int baudRate);
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int OpenDevice([MarshalAs(UnmanagedType.LPStr)] string device, int baudRate);
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int CloseScale();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern IntPtr GetStringWeight();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern IntPtr GetTareValue();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern IntPtr GetWeightUnit();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int GetPointNumer();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int IsZero();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int IsTare();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int IsStable();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int IsLoad();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int IsOverLoad();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int Zero();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int ForceZero();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int Tare();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int SetZeroPoint();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int GetSettings();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int SetPreTare(double value);
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int SetCalibration(double value);
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern IntPtr GetISN();
            [DllImport(Native.Lib, CallingConvention = Call)] internal static extern int SetDeceimalNumber(int number);
        }

        // Each P/Invoke is called from a lambda: Mono binds it when the lambda first runs, after
        // Library.Call has found the library (a method group would bind it earlier).
        public static int OpenPort(int portNumber, int baudRate) => Library.Call(() => Exports.OpenPort(portNumber, baudRate));
        /// <summary>Linux only: opens a device by path ("/dev/ttyUSB0", a by-id link).</summary>
        public static int OpenDevice(string device, int baudRate) => Library.Call(() => Exports.OpenDevice(device, baudRate));
        public static int CloseScale() => Library.Call(() => Exports.CloseScale());
        public static string GetStringWeight() => Library.Call(() => Native.Text(Exports.GetStringWeight()));
        public static string GetTareValue() => Library.Call(() => Native.Text(Exports.GetTareValue()));
        public static string GetWeightUnit() => Library.Call(() => Native.Text(Exports.GetWeightUnit()));
        public static int GetPointNumer() => Library.Call(() => Exports.GetPointNumer());
        public static int IsZero() => Library.Call(() => Exports.IsZero());
        public static int IsTare() => Library.Call(() => Exports.IsTare());
        public static int IsStable() => Library.Call(() => Exports.IsStable());
        public static int IsLoad() => Library.Call(() => Exports.IsLoad());
        public static int IsOverLoad() => Library.Call(() => Exports.IsOverLoad());
        public static int Zero() => Library.Call(() => Exports.Zero());
        public static int ForceZero() => Library.Call(() => Exports.ForceZero());
        public static int Tare() => Library.Call(() => Exports.Tare());
        public static int SetZeroPoint() => Library.Call(() => Exports.SetZeroPoint());
        public static int GetSettings() => Library.Call(() => Exports.GetSettings());
        public static int SetPreTare(double value) => Library.Call(() => Exports.SetPreTare(value));
        public static int SetCalibration(double value) => Library.Call(() => Exports.SetCalibration(value));
        public static string GetISN() => Library.Call(() => Native.Text(Exports.GetISN()));
        public static int SetDeceimalNumber(int number) => Library.Call(() => Exports.SetDeceimalNumber(number));
    }
}
