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
    }
}
