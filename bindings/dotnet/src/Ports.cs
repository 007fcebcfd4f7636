using System;
using System.Collections.Generic;

namespace Pondrix
{
    /// <summary>A serial port present on this machine, as `pondrix ports` shows it. Texts are "" when
    /// unknown, numbers null.</summary>
    public sealed class SerialPortInfo
    {
        internal SerialPortInfo(in Native.PortInfo raw)
        {
            Device = raw.Device ?? "";
            PortNumber = raw.PortNumber > 0 ? raw.PortNumber : (int?)null;
            Kind = raw.Kind ?? "";
            Link = raw.Link ?? "";
            SystemDevice = raw.SystemDevice ?? "";
            Registered = raw.Registered != 0;
            FriendlyName = raw.FriendlyName ?? "";
            UsbVendor = raw.Usb != 0 && raw.UsbVendor >= 0 ? raw.UsbVendor : (int?)null;
            UsbProduct = raw.Usb != 0 && raw.UsbProduct >= 0 ? raw.UsbProduct : (int?)null;
            SerialNumber = raw.SerialNumber ?? "";
            Manufacturer = raw.Manufacturer ?? "";
            Product = raw.Product ?? "";
        }

        /// <summary>What new Scale(device) takes: "COM3", "/dev/ttyUSB0".</summary>
        public string Device { get; }
        /// <summary>n of COMn (Linux ttyS(n-1)), as OpenPort takes it.</summary>
        public int? PortNumber { get; }
        public string Kind { get; }
        /// <summary>Linux: the /dev/serial/by-id link naming the port.</summary>
        public string Link { get; }
        /// <summary>Windows: the driver's device behind the port.</summary>
        public string SystemDevice { get; }
        public bool Registered { get; }
        /// <summary>Windows: the name Device Manager shows.</summary>
        public string FriendlyName { get; }
        public int? UsbVendor { get; }
        public int? UsbProduct { get; }
        public string SerialNumber { get; }
        public string Manufacturer { get; }
        public string Product { get; }

        public override string ToString() => FriendlyName.Length > 0 ? Device + " (" + FriendlyName + ")" : Device;

        internal static IReadOnlyList<SerialPortInfo> List()
        {
            int capacity = 0;
            while (true)
            {
                var ports = new Native.PortInfo[capacity];
                for (int i = 0; i < capacity; ++i) Native.pondrix_port_info_init(ref ports[i]);
                UIntPtr count;
                int result = Native.pondrix_list_ports(capacity > 0 ? ports : null, (UIntPtr)capacity, out count);
                if (result != 0)
                    throw new PondrixException("pondrix_list_ports", (ErrorCode)result, Library.Sentence(result));
                if ((ulong)count <= (ulong)capacity)
                {
                    var found = new List<SerialPortInfo>();
                    for (int i = 0; i < (int)count; ++i) found.Add(new SerialPortInfo(ports[i]));
                    return found;
                }
                capacity = (int)count;  // ports came between two calls: ask again with room
            }
        }
    }
}
