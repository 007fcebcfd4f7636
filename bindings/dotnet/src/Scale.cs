using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;

namespace Pondrix
{
    /// <summary>
    /// One scale: a session of the library with its own reader, opened by device name ("COM3",
    /// "/dev/ttyUSB0", "tcp://host:port"). It keeps the last reading with its age and the connection's
    /// state, and reopens the device after a failure until it is disposed.
    ///
    /// Events: ReadingReceived and StateChanged are raised on this Scale's own event thread, one at a
    /// time and in order, never on the library's reader thread; a slow handler delays later events, not
    /// the readings. A handler may call any method, Dispose included. To update a UI, post to it
    /// (BeginInvoke, SynchronizationContext.Post): Dispose waits for a running handler, so one that waits
    /// for the thread calling Dispose (Control.Invoke) never returns. An exception a handler lets out ends
    /// the process, as on any thread. Every other member may be called from any thread.
    /// </summary>
    public sealed class Scale : IDisposable
    {
        private const int WaitStableCondition = 2;
        private const int WaitConfirmedCondition = 6;
        private static readonly TimeSpan AsyncSlice = TimeSpan.FromMilliseconds(100);
        internal const string NoDevice = "No device given: name a serial port such as COM3 or /dev/ttyUSB0, or "
                                         + "tcp://host:port.";

        private readonly ScaleHandle handle_;
        private readonly BlockingCollection<Action> events_ = new BlockingCollection<Action>();
        private readonly Thread eventThread_;
        private int disposed_;

        public Scale(string device, ScaleOptions options = null)
        {
            if (string.IsNullOrEmpty(device))
                throw new ArgumentException(NoDevice, nameof(device));
            Device = device;
            Native.Callback callback = OnEvent;
            eventThread_ = new Thread(RaiseEvents) { IsBackground = true, Name = "Pondrix events " + device };
            eventThread_.Start();
            try
            {
                handle_ = Library.Call(() => Open(device, options ?? new ScaleOptions(), callback));
            }
            catch
            {
                events_.CompleteAdding();
                throw;
            }
        }

        public string Device { get; }

        /// <summary>Each decoded weight line; see the class notes for the thread.</summary>
        public event EventHandler<ReadingEventArgs> ReadingReceived;

        /// <summary>Each change of State; see the class notes for the thread.</summary>
        public event EventHandler<StateChangedEventArgs> StateChanged;

        /// <summary>The library's version, "major.minor.patch".</summary>
        public static string LibraryVersion => Library.Call(() => Native.Text(Native.pondrix_version()));

        /// <summary>The serial ports present, in the order `pondrix ports` lists them.</summary>
        public static IReadOnlyList<SerialPortInfo> ListPorts() => Library.Call(SerialPortInfo.List);

        /// <summary>The protocol families the library speaks, in its order ("pondrix" first), as
        /// ScaleOptions.Protocol takes them.</summary>
        public static IReadOnlyList<string> ProtocolNames => Library.Call(() =>
        {
            var names = new List<string>();
            for (string name; (name = Native.Text(Native.pondrix_protocol_name(names.Count))) != null;) names.Add(name);
            return (IReadOnlyList<string>)names;
        });

        public ScaleState State => Read().State;

        /// <summary>The current reading; never blocks on the scale.</summary>
        public Reading Read()
        {
            var raw = NewReading();
            Check("pondrix_read", Native.pondrix_read(LiveHandle(), ref raw));
            return new Reading(raw);
        }

        /// <summary>A stable live weight (at once if there is one). Throws PondrixException with code
        /// Timeout, Stale or Disconnected (and the last reading) when none came within the timeout.</summary>
        public Reading WaitStable(TimeSpan timeout) => Wait("pondrix_wait", WaitStableCondition, Milliseconds(timeout));

        /// <summary>A stable live weight, waited for on a pool thread until one comes or the token is
        /// cancelled (then the task is cancelled).</summary>
        public Task<Reading> WaitStableAsync(CancellationToken cancellation = default(CancellationToken))
        {
            return Task.Run(() =>
            {
                while (true)
                {
                    cancellation.ThrowIfCancellationRequested();
                    var raw = NewReading();
                    int result = Native.pondrix_wait(LiveHandle(), WaitStableCondition, Milliseconds(AsyncSlice), ref raw);
                    if (result == 0) return new Reading(raw);
                    var code = (ErrorCode)result;
                    if (code != ErrorCode.Timeout && code != ErrorCode.Stale && code != ErrorCode.Disconnected)
                        throw Failure("pondrix_wait", result, new Reading(raw));
                }
            }, cancellation);
        }

        /// <summary>Waits until the last weighing command sent on this scale (from any thread) took effect
        /// (PONDRIX_WAIT_CONFIRMED) and returns the reading that shows it. Throws PondrixException with code
        /// Timeout (or Stale, Disconnected) when it did not, Superseded when another command went out before
        /// its effect showed, and at once the refusal when that command was refused. Where several threads
        /// or clients send commands, use Send or an overload with a confirmation time instead: they wait for
        /// their own command.</summary>
        public Reading WaitConfirmed(TimeSpan timeout) => Wait("pondrix_wait", WaitConfirmedCondition, Milliseconds(timeout));

        /// <summary>Sends one weighing command (value is the tare of PresetTare, the weight on the platform
        /// of Calibrate; the others ignore it) and waits up to confirmWithin for that command's own outcome.
        /// Another thread's or client's command can supersede it but never confirm it. Throws only for a
        /// disposed Scale or a negative time: every outcome, a refusal included, is in the result.</summary>
        public CommandResult Send(ScaleCommand command, double value, TimeSpan confirmWithin)
        {
            var raw = NewReading();
            int within = Milliseconds(confirmWithin);
            // A call refused before the library judged it leaves the outcome unset: nothing went out.
            int outcome = (int)CommandOutcome.Refused;
            int result = Native.pondrix_command(LiveHandle(), (int)command, value, within, ref outcome, ref raw);
            return new CommandResult((CommandOutcome)outcome, (ErrorCode)result, new Reading(raw));
        }

        /// <summary>Send for a command without a value (Zero, ForceZero, Tare, ZeroPoint).</summary>
        public CommandResult Send(ScaleCommand command, TimeSpan confirmWithin) => Send(command, 0, confirmWithin);

        // Each command writes and returns; the overload with a time sends it with Send and returns the
        // reading that confirmed it, or throws PondrixException with the Outcome and Code of why not.
        public void Zero() => Command("pondrix_zero", Native.pondrix_zero(LiveHandle()));
        public Reading Zero(TimeSpan confirmWithin) => Confirmed(Send(ScaleCommand.Zero, confirmWithin));
        public void ForceZero() => Command("pondrix_force_zero", Native.pondrix_force_zero(LiveHandle()));
        public Reading ForceZero(TimeSpan confirmWithin) => Confirmed(Send(ScaleCommand.ForceZero, confirmWithin));
        public void Tare() => Command("pondrix_tare", Native.pondrix_tare(LiveHandle()));
        public Reading Tare(TimeSpan confirmWithin) => Confirmed(Send(ScaleCommand.Tare, confirmWithin));
        public void ZeroPoint() => Command("pondrix_zero_point", Native.pondrix_zero_point(LiveHandle()));
        public Reading ZeroPoint(TimeSpan confirmWithin) => Confirmed(Send(ScaleCommand.ZeroPoint, confirmWithin));
        public void PresetTare(double value) => Command("pondrix_preset_tare", Native.pondrix_preset_tare(LiveHandle(), value));
        public Reading PresetTare(double value, TimeSpan confirmWithin) => Confirmed(Send(ScaleCommand.PresetTare, value, confirmWithin));
        /// <summary>Removes the tare in effect; PondrixException with code Unsupported (nothing written) on a
        /// protocol without it. On "pondrix" it is a preset tare of 0.</summary>
        public void ClearTare() => Command("pondrix_clear_tare", Native.pondrix_clear_tare(LiveHandle()));
        public Reading ClearTare(TimeSpan confirmWithin) => Confirmed(Send(ScaleCommand.ClearTare, confirmWithin));
        public void Calibrate(double value) => Command("pondrix_calibrate", Native.pondrix_calibrate(LiveHandle(), value));
        public Reading Calibrate(double value, TimeSpan confirmWithin) => Confirmed(Send(ScaleCommand.Calibrate, value, confirmWithin));

        /// <summary>Replaces this scale's sale rules; they apply from the next reading on and leave a sale
        /// taken in force. Throws PondrixException with code InvalidArgument for a negative or non-finite
        /// value.</summary>
        public void SetSaleRules(SaleRules rules)
        {
            if (rules == null) throw new ArgumentNullException(nameof(rules));
            var raw = rules.ToNative(Milliseconds(rules.SettleTime));
            Check("pondrix_set_sale_rules", Native.pondrix_set_sale_rules(LiveHandle(), ref raw));
        }

        /// <summary>Waits until the weight may be sold and returns that reading; it does not take the sale
        /// (TakeSale does, and another thread may take it first). TimeSpan.Zero answers at once. Throws
        /// NotSaleReadyException with the reason and the last reading when the time is up (code Timeout, or
        /// Stale / Disconnected), PondrixException with code Closed when the scale is disposed
        /// meanwhile.</summary>
        public Reading WaitSaleReady(TimeSpan timeout)
        {
            const string function = "pondrix_wait_sale_ready";
            var raw = NewReading();
            int result = Native.pondrix_wait_sale_ready(LiveHandle(), Milliseconds(timeout), ref raw, out int reason);
            return SaleAnswer(function, result, raw, reason, ErrorCode.Timeout, ErrorCode.Stale, ErrorCode.Disconnected);
        }

        /// <summary>Takes the weight that may be sold now and returns the reading to charge; the next sale then
        /// needs the platform emptied first. Never waits. Throws NotSaleReadyException (code NotSaleReady)
        /// with the reason and the reading judged when nothing was taken.</summary>
        public Reading TakeSale()
        {
            var raw = NewReading();
            int result = Native.pondrix_take_sale(LiveHandle(), ref raw, out int reason);
            return SaleAnswer("pondrix_take_sale", result, raw, reason, ErrorCode.NotSaleReady);
        }

        private Reading SaleAnswer(string function, int result, Native.Reading raw, int reason, params ErrorCode[] refusals)
        {
            if (result == 0) return new Reading(raw);
            if (Array.IndexOf(refusals, (ErrorCode)result) >= 0)
                throw new NotSaleReadyException(function, (ErrorCode)result, reason, new Reading(raw));
            throw Failure(function, result, null);
        }

        /// <summary>Closes the session (waiters wake with ErrorCode.Closed) and ends the event thread after
        /// the events already queued. A second call does nothing.</summary>
        public void Dispose()
        {
            if (Interlocked.Exchange(ref disposed_, 1) != 0) return;
            // SafeHandle defers its release while a call holds the handle, so a waiter would keep
            // the session open to its timeout: close by number first, which wakes it at once. The
            // handle's own close then finds the session closed (numbers are never reused).
            Native.pondrix_close(handle_.DangerousGetHandle());
            handle_.Dispose();  // after this the library calls back no more
            events_.CompleteAdding();
            if (Thread.CurrentThread != eventThread_) eventThread_.Join();
        }

        public override string ToString() => "Scale(" + Device + ")";

        private static ScaleHandle Open(string device, ScaleOptions options, Native.Callback callback)
        {
            var raw = new Native.Options();
            Native.pondrix_options_init_size(ref raw, (UIntPtr)Marshal.SizeOf<Native.Options>());
            raw.BaudRate = options.BaudRate;
            raw.StaleAfterMs = Milliseconds(options.StaleAfter);
            raw.Reconnect = options.Reconnect ? 1 : 0;
            raw.ReconnectMinMs = Milliseconds(options.ReconnectMin);
            raw.ReconnectMaxMs = Milliseconds(options.ReconnectMax);
            raw.ConnectTimeoutMs = Milliseconds(options.ConnectTimeout);
            raw.OpenAbsent = options.OpenAbsent ? 1 : 0;
            raw.Callback = Marshal.GetFunctionPointerForDelegate(callback);
            if (options.PollInterval.HasValue) raw.PollIntervalMs = Milliseconds(options.PollInterval.Value);
            CheckProtocol(options.Protocol);
            var why = new Native.ErrorInfo();
            Native.pondrix_error_info_init(ref why);
            int result;
            IntPtr scale;
            // The texts live only for the open: the library copies what it keeps.
            raw.Protocol = options.Protocol == null ? IntPtr.Zero : Marshal.StringToHGlobalAnsi(options.Protocol);
            raw.Framing = options.Framing == null ? IntPtr.Zero : Marshal.StringToHGlobalAnsi(options.Framing);
            try
            {
                result = Native.pondrix_open(device, ref raw, out scale, ref why);
            }
            finally
            {
                if (raw.Protocol != IntPtr.Zero) Marshal.FreeHGlobal(raw.Protocol);
                if (raw.Framing != IntPtr.Zero) Marshal.FreeHGlobal(raw.Framing);
            }
            if (result != 0)
                throw new PondrixException(device, "pondrix_open", (ErrorCode)result, Library.Sentence(result),
                                           why.Error == result ? why.OsCode : 0, why.Error == result ? why.Message : "");
            return new ScaleHandle(scale, callback);
        }

        private static void CheckProtocol(string protocol)
        {
            if (protocol == null) return;
            IReadOnlyList<string> names = ProtocolNames;
            if (!names.Contains(protocol))
                throw new ArgumentException("Protocol '" + protocol + "' is not one the library speaks; give one of "
                                            + string.Join(", ", names) + ".", nameof(protocol));
        }

        // Runs on the library's reader thread: copy and queue, nothing more, and never throw into it.
        private void OnEvent(IntPtr scale, IntPtr scaleEvent, IntPtr user)
        {
            try
            {
                var raw = Marshal.PtrToStructure<Native.ScaleEvent>(scaleEvent);
                var reading = new Reading(Marshal.PtrToStructure<Native.Reading>(raw.Reading));
                if (raw.Kind == Native.EventReading)
                    events_.TryAdd(() => ReadingReceived?.Invoke(this, new ReadingEventArgs(reading)));
                else if (raw.Kind == Native.EventState)
                    events_.TryAdd(() => StateChanged?.Invoke(this, new StateChangedEventArgs((ScaleState)raw.PreviousState, reading)));
            }
            catch (InvalidOperationException)
            {
                // Disposed meanwhile: nobody waits for the event.
            }
        }

        private void RaiseEvents()
        {
            foreach (Action raise in events_.GetConsumingEnumerable()) raise();
        }

        private ScaleHandle LiveHandle()
        {
            if (Volatile.Read(ref disposed_) != 0) throw new ObjectDisposedException(ToString());
            return handle_;
        }

        private static Native.Reading NewReading()
        {
            var raw = new Native.Reading();
            Native.pondrix_reading_init_size(ref raw, (UIntPtr)Marshal.SizeOf<Native.Reading>());
            return raw;
        }

        private Reading Wait(string function, int condition, int timeoutMs)
        {
            var raw = NewReading();
            int result = Native.pondrix_wait(LiveHandle(), condition, timeoutMs, ref raw);
            if (result != 0) throw Failure(function, result, new Reading(raw));
            return new Reading(raw);
        }

        private void Command(string function, int result) => Check(function, result);

        private Reading Confirmed(CommandResult result)
        {
            if (result.Confirmed) return result.Reading;
            PondrixException why = Failure("pondrix_command", (int)result.Code, result.Reading);
            throw new PondrixException(why.Function, why.Code, why.Sentence, why.OsCode, why.OsMessage, result.Reading,
                                       result.Outcome);
        }

        private void Check(string function, int result)
        {
            if (result != 0) throw Failure(function, result, null);
        }

        // The system's code and text were kept at the failing call for these.
        private PondrixException Failure(string function, int result, Reading? reading)
        {
            var code = (ErrorCode)result;
            int osCode = 0;
            string osMessage = "";
            string sentence = Library.Sentence(result);
            bool waitEnding = code == ErrorCode.Stale || code == ErrorCode.Timeout;
            // A scale's refusal: its own words are kept with the session's last error.
            if (code == ErrorCode.Io || code == ErrorCode.Disconnected || code == ErrorCode.ScaleRefused || waitEnding)
            {
                var info = new Native.ErrorInfo();
                Native.pondrix_error_info_init(ref info);
                if (Native.pondrix_last_error(handle_, ref info) == 0 && info.Error == result)
                {
                    osCode = info.OsCode;
                    osMessage = info.Message;
                    // The session's own sentence tells a scale that never sent a weight from one that stopped.
                    if (waitEnding && osCode == 0 && !string.IsNullOrEmpty(osMessage)) sentence = osMessage;
                    // The session's sentence quotes the scale's own answer.
                    if (code == ErrorCode.ScaleRefused && !string.IsNullOrEmpty(osMessage)) sentence = osMessage;
                }
            }
            return new PondrixException(function, code, sentence, osCode, osMessage, reading);
        }

        private static int Milliseconds(TimeSpan span)
        {
            if (span < TimeSpan.Zero)
                throw new ArgumentOutOfRangeException(nameof(span), "A time must not be negative: give TimeSpan.Zero "
                                                                    + "not to wait, or a positive time.");
            return span.TotalMilliseconds >= int.MaxValue ? int.MaxValue : (int)Math.Ceiling(span.TotalMilliseconds);
        }
    }
}
