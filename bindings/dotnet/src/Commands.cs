namespace Pondrix
{
    /// <summary>pondrix_command_kind: the weighing commands Scale.Send can confirm.</summary>
    public enum ScaleCommand
    {
        Zero = 1,
        ForceZero = 2,
        Tare = 3,
        ZeroPoint = 4,
        PresetTare = 5, // value: the tare
        Calibrate = 6,  // value: the weight on the platform
        ClearTare = 7,  // since 1.3.0; Unsupported on a protocol without it
    }

    /// <summary>pondrix_outcome: what became of one weighing command.</summary>
    public enum CommandOutcome
    {
        /// <summary>A later weight line showed its own effect.</summary>
        Confirmed = 0,
        /// <summary>Sent; no line showed its effect in time, or the device was lost first.</summary>
        NotConfirmed = 1,
        /// <summary>Sent; another command (from any thread or client) went out before its effect showed, so
        /// it is neither confirmed nor refuted.</summary>
        Superseded = 2,
        /// <summary>Not sent, or the write failed: nothing to confirm.</summary>
        Refused = 3,
    }

    /// <summary>What Scale.Send came to: the outcome, the library's code for it (Ok only when confirmed;
    /// the refusal, Superseded, or Timeout, Stale, Disconnected or Closed for why it went unconfirmed), and
    /// the reading that confirmed it, or else the last one.</summary>
    public readonly struct CommandResult
    {
        internal CommandResult(CommandOutcome outcome, ErrorCode code, Reading reading)
        {
            Outcome = outcome;
            Code = code;
            Reading = reading;
        }

        public CommandOutcome Outcome { get; }
        public ErrorCode Code { get; }
        public Reading Reading { get; }
        public bool Confirmed => Outcome == CommandOutcome.Confirmed;

        public override string ToString() => Outcome + " (" + Code + "): " + Reading;
    }
}
