using System;

namespace Pondrix
{
    /// <summary>How a Scale opens its device; the defaults are the library's.</summary>
    public sealed class ScaleOptions
    {
        public int BaudRate { get; set; } = 9600;
        /// <summary>Live turns stale after this much silence.</summary>
        public TimeSpan StaleAfter { get; set; } = TimeSpan.FromSeconds(1);
        /// <summary>Reopen the device after a failure.</summary>
        public bool Reconnect { get; set; } = true;
        public TimeSpan ReconnectMin { get; set; } = TimeSpan.FromMilliseconds(100);
        public TimeSpan ReconnectMax { get; set; } = TimeSpan.FromSeconds(2);
        /// <summary>Bound on a tcp:// connect.</summary>
        public TimeSpan ConnectTimeout { get; set; } = TimeSpan.FromSeconds(3);
        /// <summary>A device that cannot be opened yet gives a disconnected Scale that keeps trying.</summary>
        public bool OpenAbsent { get; set; }
        /// <summary>The scale's protocol family, one of Scale.ProtocolNames; null: "pondrix", the format the
        /// compatibility functions speak.</summary>
        public string Protocol { get; set; }
        /// <summary>Data bits, parity and stop bits: "8N1", "7E1", "7O1"...; null: the protocol's own. Ignored
        /// for tcp://.</summary>
        public string Framing { get; set; }
        /// <summary>How often to ask a scale that only answers; null: the protocol's own rate. Must be
        /// shorter than StaleAfter.</summary>
        public TimeSpan? PollInterval { get; set; }
    }
}
