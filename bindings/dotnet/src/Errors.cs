using System;

namespace Pondrix
{
    /// <summary>pondrix_error: what a call of the library failed on.</summary>
    public enum ErrorCode
    {
        Ok = 0,
        InvalidArgument = -1,
        NotFound = -2,
        Busy = -3,
        Permission = -4,
        UnsupportedBaud = -5,
        Timeout = -6,
        Disconnected = -7,
        Closed = -8,
        NoMemory = -9,
        Io = -10,
        Unsupported = -11,
        Stale = -12,
        InCallback = -13,
        ValueTooLong = -14,
        /// <summary>Another weighing command went to the scale before this one's effect showed: it is
        /// neither confirmed nor refuted.</summary>
        Superseded = -15,
    }

    /// <summary>A failed call: the library's code and sentence, and the operating system's own code and
    /// text when the failure came from it (an open, a read, a write).</summary>
    public class PondrixException : Exception
    {
        public PondrixException(string function, ErrorCode code, string sentence, int osCode = 0, string osMessage = "",
                                Reading? lastReading = null)
            : base(Compose(function, sentence, osCode, osMessage))
        {
            Function = function;
            Code = code;
            Sentence = sentence;
            OsCode = osCode;
            OsMessage = osMessage ?? "";
            LastReading = lastReading;
        }

        public PondrixException(string function, ErrorCode code, string sentence, int osCode, string osMessage,
                                Reading? lastReading, CommandOutcome outcome)
            : this(function, code, sentence, osCode, osMessage, lastReading)
        {
            Outcome = outcome;
        }

        /// <summary>The library function that failed, e.g. "pondrix_open".</summary>
        public string Function { get; }
        public ErrorCode Code { get; }
        /// <summary>The library's sentence for the code (pondrix_strerror); for Stale and Timeout, the session's
        /// own sentence for why no weight came (pondrix_last_error).</summary>
        public string Sentence { get; }
        /// <summary>errno or GetLastError() at the failing call; 0 when none.</summary>
        public int OsCode { get; }
        /// <summary>The system's text for OsCode; "" when none.</summary>
        public string OsMessage { get; }
        /// <summary>For a wait that ended unmet: the last reading then.</summary>
        public Reading? LastReading { get; }
        /// <summary>For a command sent with a confirmation time: what became of it (Refused when it was not
        /// sent, Superseded, or NotConfirmed with Code saying why); null for any other call.</summary>
        public CommandOutcome? Outcome { get; }

        private static string Compose(string function, string sentence, int osCode, string osMessage)
        {
            string text = function + ": " + sentence;
            if (osCode != 0 && !string.IsNullOrEmpty(osMessage) && osMessage != sentence)
                text += " (system error " + osCode + ": " + osMessage + ")";
            return text;
        }
    }

    /// <summary>The Pondrix library could not be loaded, or is older than this assembly.</summary>
    public class PondrixLibraryNotFoundException : DllNotFoundException
    {
        internal PondrixLibraryNotFoundException(Exception cause)
            : base("The Pondrix library could not be loaded: install the Pondrix NuGet package, which carries "
                   + "Pondrix.dll for win-x86 and win-x64 and libpondrix.so for linux-x64; or put Pondrix.dll of this "
                   + "process's bitness beside the program (Windows), or install libpondrix-dev, whose libpondrix.so "
                   + "the runtime looks for (Debian), version " + BuildVersion.Text + " or later.", cause)
        {
        }
    }

    internal static class Library
    {
        // Every first call into the library goes through here, so a missing
        // library reads as what to do, not as a bare DllNotFoundException.
        internal static T Call<T>(Func<T> call)
        {
            try
            {
                return call();
            }
            catch (DllNotFoundException error) when (!(error is PondrixLibraryNotFoundException))
            {
                throw new PondrixLibraryNotFoundException(error);
            }
            catch (EntryPointNotFoundException error)
            {
                throw new PondrixLibraryNotFoundException(error);
            }
        }

        internal static string Sentence(int code) => Call(() => Native.Text(Native.pondrix_strerror(code)));
    }
}
