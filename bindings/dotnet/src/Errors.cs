using System;
using System.IO;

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
        /// <summary>An unknown device scheme, or a command the scale's protocol does not have (nothing was
        /// written).</summary>
        Unsupported = -11,
        Stale = -12,
        InCallback = -13,
        ValueTooLong = -14,
        /// <summary>Another weighing command went to the scale before this one's effect showed: it is
        /// neither confirmed nor refuted.</summary>
        Superseded = -15,
        /// <summary>The weight breaks a sale rule now; NotSaleReadyException says which.</summary>
        NotSaleReady = -16,
        /// <summary>The scale answered that it cannot do the command now; OsMessage holds its reason.</summary>
        ScaleRefused = -17,
    }

    /// <summary>A failed call: the library's code and sentence, and the operating system's own code and
    /// text when the failure came from it (an open, a read, a write).</summary>
    public class PondrixException : Exception
    {
        public PondrixException(string function, ErrorCode code, string sentence, int osCode = 0, string osMessage = "",
                                Reading? lastReading = null)
            : base(Compose(function, sentence, osCode, osMessage))
        {
            Init(function, code, sentence, osCode, osMessage, lastReading);
        }

        // An open that failed: the message leads with the device, as the user named it.
        internal PondrixException(string device, string function, ErrorCode code, string sentence, int osCode,
                                  string osMessage)
            : base(device + ": " + Reason(code, sentence, osCode, osMessage))
        {
            Device = device;
            Init(function, code, sentence, osCode, osMessage, null);
        }

        private void Init(string function, ErrorCode code, string sentence, int osCode, string osMessage,
                          Reading? lastReading)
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
        public string Function { get; private set; }
        /// <summary>For an open that failed, the device as it was named; null otherwise.</summary>
        public string Device { get; }
        public ErrorCode Code { get; private set; }
        /// <summary>The library's sentence for the code (pondrix_strerror); for Stale and Timeout, the session's
        /// own sentence for why no weight came (pondrix_last_error).</summary>
        public string Sentence { get; private set; }
        /// <summary>errno or GetLastError() at the failing call; 0 when none.</summary>
        public int OsCode { get; private set; }
        /// <summary>The system's text for OsCode, or the library's own reason when OsCode is 0; "" when
        /// none.</summary>
        public string OsMessage { get; private set; }
        /// <summary>For a wait that ended unmet: the last reading then.</summary>
        public Reading? LastReading { get; private set; }
        /// <summary>For a command sent with a confirmation time: what became of it (Refused when it was not
        /// sent, Superseded, or NotConfirmed with Code saying why); null for any other call.</summary>
        public CommandOutcome? Outcome { get; }

        // The library's own reason for a refused name or value says what to write; the code's sentence
        // is a C caller's checklist (pointers, sizes) or says the same again.
        private static string Reason(ErrorCode code, string sentence, int osCode, string osMessage)
        {
            if (string.IsNullOrEmpty(osMessage) || osMessage == sentence) return sentence;
            if (osCode != 0) return sentence + " (" + osMessage + "; system error " + osCode + ")";
            if (code == ErrorCode.InvalidArgument || code == ErrorCode.Unsupported) return osMessage;
            return sentence + " (" + osMessage + ")";
        }

        private static string Compose(string function, string sentence, int osCode, string osMessage)
        {
            string text = function + ": " + sentence;
            if (osCode != 0 && !string.IsNullOrEmpty(osMessage) && osMessage != sentence)
                text += " (system error " + osCode + ": " + osMessage + ")";
            return text;
        }
    }

    /// <summary>The Pondrix library could not be loaded, or is older than this assembly. The message says
    /// where it was looked for and what to do on this platform.</summary>
    public class PondrixLibraryNotFoundException : DllNotFoundException
    {
        internal PondrixLibraryNotFoundException(Exception cause) : base(Explain(cause), cause)
        {
        }

        private static string Explain(Exception cause)
        {
            string version = "version " + BuildVersion.Text + " or later";
            if (cause is EntryPointNotFoundException)
                return "The Pondrix library " + (NativeLoader.LoadedFrom ?? "that was loaded") + " is older than this "
                       + "assembly (" + cause.Message + "): install " + version + ".";
            string folder = NativeLoader.AssemblyFolder;
            string native = Path.Combine("runtimes", NativeLoader.Rid, "native");
            string packaged = Path.Combine(native, NativeLoader.FileName);
            if (NativeLoader.LoadFailure != null)
                return "The Pondrix library was found but did not load (" + NativeLoader.LoadFailure + "): put a "
                       + NativeLoader.FileName + " built for this system, " + version + ", beside Pondrix.Net.dll in "
                       + folder + (NativeLoader.IsWindows ? "." : ", or set LD_LIBRARY_PATH to its folder.");
            string places = "beside Pondrix.Net.dll in " + folder + ", nor in " + native + " or "
                            + Path.Combine("..", "..", native) + " from there";
            if (NativeLoader.IsWindows)
                return "The Pondrix library Pondrix.dll for this " + (IntPtr.Size * 8) + "-bit process was found "
                       + "neither beside the program, on PATH, " + places + ": copy " + packaged + " from the Pondrix "
                       + "NuGet package beside the program (" + version + ").";
            return "The Pondrix library libpondrix.so was found neither on the system's library path, " + places
                   + ": copy " + packaged + " from the Pondrix NuGet package into " + folder + ", or set "
                   + "LD_LIBRARY_PATH to the folder that holds it, or install libpondrix-dev (" + version + ").";
        }
    }

    internal static class Library
    {
        // Every first call into the library goes through here: the package's
        // library is found before any P/Invoke is bound, and a missing
        // library reads as what to do, not as a bare DllNotFoundException.
        internal static T Call<T>(Func<T> call)
        {
            NativeLoader.EnsureLoaded();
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
