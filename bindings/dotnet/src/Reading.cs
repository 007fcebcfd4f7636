namespace Pondrix
{
    /// <summary>pondrix_state: where the session's connection is.</summary>
    public enum ScaleState
    {
        Connecting = 0,   // device open, no weight line yet
        Live = 1,         // weight lines arrive
        Stale = 2,        // no weight line for longer than the stale limit
        Disconnected = 3, // device gone; the session reopens it
        Closed = 4,
    }

    /// <summary>One snapshot of a session. Before the first weight line HasWeight is false and the
    /// numbers are 0; Stable is true only while State is Live.</summary>
    public readonly struct Reading
    {
        internal Reading(in Native.Reading raw)
        {
            State = (ScaleState)raw.State;
            HasWeight = raw.HasWeight != 0;
            Net = raw.Net;
            Tare = raw.Tare;
            NetText = raw.NetText ?? "";
            TareText = raw.TareText ?? "";
            Unit = raw.Unit ?? "";
            Status = raw.Status ?? "";
            Decimals = raw.Decimals;
            Zero = raw.Zero != 0;
            Tared = raw.Tared != 0;
            Stable = raw.Stable != 0;
            UnderRange = raw.UnderRange != 0;
            OverRange = raw.OverRange != 0;
            Sequence = raw.Sequence;
            AgeMs = raw.AgeMs;
        }

        public ScaleState State { get; }
        public bool HasWeight { get; }
        public double Net { get; }
        public double Tare { get; }
        /// <summary>As the scale shows it: "12.345", "--UL--", "--OL--"; "" when none.</summary>
        public string NetText { get; }
        public string TareText { get; }
        public string Unit { get; }
        /// <summary>The five raw status characters.</summary>
        public string Status { get; }
        public int Decimals { get; }
        public bool Zero { get; }
        public bool Tared { get; }
        public bool Stable { get; }
        public bool UnderRange { get; }
        public bool OverRange { get; }
        /// <summary>Weight lines decoded since the session opened.</summary>
        public ulong Sequence { get; }
        /// <summary>Milliseconds since the last weight line; -1 when none.</summary>
        public long AgeMs { get; }

        public override string ToString() => HasWeight ? NetText + " " + Unit + " (" + State.ToString().ToLowerInvariant() + ")"
                                                       : "no weight (" + State.ToString().ToLowerInvariant() + ")";
    }
}
