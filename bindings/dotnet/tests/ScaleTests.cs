// The assembly against pondrix-sim: readings and their events, a scale that
// falls silent, one unplugged and back, waits met and timed out, commands
// confirmed, refused and superseded, an open failure with the system's
// text, and Dispose twice.
using System;
using System.Diagnostics;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;

namespace Pondrix.Tests
{
    internal static class ScaleTests
    {
        private static readonly TimeSpan Deadline = TimeSpan.FromSeconds(10);  // generous: waits for events, never timed
        private const string Steady = "steady:12.5";
        private const string NeverStable = "ramp:0:30:1000";

        private static ScaleOptions QuickStale() =>
            new ScaleOptions { StaleAfter = TimeSpan.FromMilliseconds(300), ReconnectMax = TimeSpan.FromMilliseconds(200) };

        private static bool WaitFor(ManualResetEventSlim signal) => signal.Wait(Deadline);

        [Check]
        private static void ReadingsArriveWithTheirEventsOffTheReaderThread()
        {
            using (var sim = new Sim(Steady))
            using (var scale = new Scale(sim.Link))
            {
                var seen = new ManualResetEventSlim();
                string eventThread = null;
                Reading? evented = null;
                scale.ReadingReceived += (sender, e) =>
                {
                    eventThread = Thread.CurrentThread.Name;
                    evented = e.Reading;
                    seen.Set();
                };
                Reading reading = scale.WaitStable(Deadline);
                Expect.Equal("12.50", reading.NetText, "net");
                Expect.Equal("kg", reading.Unit, "unit");
                Expect.Equal(ScaleState.Live, reading.State, "state");
                Expect.True(reading.Stable && reading.HasWeight && reading.Sequence > 0, "a stable weight: " + reading);
                Expect.True(WaitFor(seen), "a reading event");
                Expect.Equal("Pondrix events " + sim.Link, eventThread, "the event's thread");
                Expect.Equal("12.50", evented.Value.NetText, "the event's reading");
            }
        }

        [Check]
        private static void ASilentScaleTurnsStaleAndLiveAgain()
        {
            using (var sim = new Sim(Steady))
            using (var scale = new Scale(sim.Link, QuickStale()))
            {
                scale.WaitStable(Deadline);
                var stale = new ManualResetEventSlim();
                scale.StateChanged += (sender, e) =>
                {
                    if (e.State == ScaleState.Stale && e.Previous == ScaleState.Live) stale.Set();
                };
                sim.Pause();
                Expect.True(WaitFor(stale), "a state event from live to stale");
                var error = Expect.Throws<PondrixException>(() => scale.WaitStable(TimeSpan.FromMilliseconds(200)), "a wait while stale");
                Expect.Equal(ErrorCode.Stale, error.Code, "why the wait ended");
                Expect.Equal(ScaleState.Stale, error.LastReading.Value.State, "the last reading's state");
                Expect.True(error.Message.Contains("The scale has stopped sending weights"), "stopped: " + error.Message);
                sim.Resume();
                Expect.Equal(ScaleState.Live, scale.WaitStable(Deadline).State, "state once lines flow again");
            }
        }

        // Lines of another format, never a weight: the message says so, not "stopped".
        [Check]
        private static void AScaleThatNeverSentAWeightSaysWhatCameInstead()
        {
            using (var sim = new Sim(Steady, format: "other"))
            using (var scale = new Scale(sim.Link, QuickStale()))
            {
                var end = DateTime.UtcNow + Deadline;
                while (scale.State != ScaleState.Stale && DateTime.UtcNow < end) Thread.Sleep(20);
                var error = Expect.Throws<PondrixException>(() => scale.WaitStable(TimeSpan.FromMilliseconds(200)), "a wait while stale");
                Expect.Equal(ErrorCode.Stale, error.Code, "why the wait ended");
                Expect.True(error.Message.Contains("since it opened, none a weight line (last \""), "what came: " + error.Message);
                Expect.True(!error.Message.Contains("stopped sending"), "not stopped: " + error.Message);
            }
        }

        [Check]
        private static void AnUnpluggedScaleIsDisconnectedThenReadAgain()
        {
            using (var sim = new Sim(Steady))
            using (var scale = new Scale(sim.Link, QuickStale()))
            {
                scale.WaitStable(Deadline);
                var gone = new ManualResetEventSlim();
                scale.StateChanged += (sender, e) =>
                {
                    if (e.State == ScaleState.Disconnected) gone.Set();
                };
                sim.Kill();
                Expect.True(WaitFor(gone), "a state event to disconnected");
                Expect.Equal(ScaleState.Disconnected, scale.State, "state");
                Expect.Equal(ErrorCode.Disconnected, Expect.Throws<PondrixException>(() => scale.Tare(), "a tare while gone").Code,
                             "a command while gone");
                sim.Start("steady:3.25");
                Expect.Equal("3.25", scale.WaitStable(Deadline).NetText, "the weight of the scale plugged back");
            }
        }

        [Check]
        private static void WaitStableTimesOutOnAMovingLoad()
        {
            using (var sim = new Sim(NeverStable))
            using (var scale = new Scale(sim.Link))
            {
                var error = Expect.Throws<PondrixException>(() => scale.WaitStable(TimeSpan.FromMilliseconds(500)), "a wait");
                Expect.Equal(ErrorCode.Timeout, error.Code, "why the wait ended");
                Expect.True(error.LastReading.Value.HasWeight && !error.LastReading.Value.Stable, "the last reading moves");
            }
        }

        [Check]
        private static void WaitStableAsyncIsMetOrCancelled()
        {
            using (var sim = new Sim(Steady))
            using (var scale = new Scale(sim.Link))
            {
                Task<Reading> met = scale.WaitStableAsync();
                Expect.True(met.Wait(Deadline), "the task ends");
                Expect.Equal("12.50", met.Result.NetText, "net");
            }
            using (var sim = new Sim(NeverStable))
            using (var scale = new Scale(sim.Link))
            using (var cancel = new CancellationTokenSource())
            {
                Task<Reading> waiting = scale.WaitStableAsync(cancel.Token);
                Expect.True(!waiting.Wait(TimeSpan.FromMilliseconds(300)), "no stable weight on a moving load");
                cancel.Cancel();
                Expect.Throws<TaskCanceledException>(() => waiting.Wait(Deadline), "the cancelled wait");
                Expect.True(waiting.IsCanceled, "the task is cancelled");
            }
        }

        [Check]
        private static void ATareIsConfirmedByTheScale()
        {
            using (var sim = new Sim(Steady))
            using (var scale = new Scale(sim.Link))
            {
                scale.WaitStable(Deadline);
                Reading tared = scale.Tare(Deadline);
                Expect.True(tared.Tared, "the tare flag");
                Expect.Equal("12.50", tared.TareText, "the tare");
                Expect.Equal(0.0, tared.Net, "the net after the tare");
            }
        }

        [Check]
        private static void ClearTareRemovesTheTareAndAProtocolIsChosenByItsName()
        {
            Expect.Equal("pondrix,sma,nci,8217,mt-sics,indicator,ad", string.Join(",", Scale.ProtocolNames),
                         "the library's protocols in its order");
            using (var sim = new Sim(Steady))
            {
                var error = Expect.Throws<ArgumentException>(
                    () => new Scale(sim.Link, new ScaleOptions { Protocol = "dialog06" }), "an unknown protocol");
                Expect.True(error.Message.Contains("8217") && error.Message.Contains("mt-sics"),
                            "the valid names in: " + error.Message);
                using (var scale = new Scale(sim.Link, new ScaleOptions { Protocol = "pondrix" }))
                {
                    scale.WaitStable(Deadline);
                    Expect.True(scale.Tare(Deadline).Tared, "tared first");
                    Reading cleared = scale.ClearTare(Deadline);
                    Expect.True(!cleared.Tared, "the tare flag gone: " + cleared);
                    Expect.Equal("12.50", cleared.NetText, "the gross again");
                }
            }
        }

        [Check]
        private static void SendReportsTheCommandsOwnOutcome()
        {
            using (var sim = new Sim(Steady))
            using (var scale = new Scale(sim.Link, QuickStale()))
            {
                scale.WaitStable(Deadline);
                CommandResult preset = scale.Send(ScaleCommand.PresetTare, 1.5, Deadline);
                Expect.Equal(CommandOutcome.Confirmed, preset.Outcome, "a preset tare the scale took");
                Expect.Equal(ErrorCode.Ok, preset.Code, "its code");
                Expect.Equal("1.50", preset.Reading.TareText, "the tare of the reading that confirmed it");
                // Beyond the capacity (30): it goes out, and the scale keeps its tare.
                CommandResult ignored = scale.Send(ScaleCommand.PresetTare, 40, TimeSpan.FromMilliseconds(500));
                Expect.Equal(CommandOutcome.NotConfirmed, ignored.Outcome, "a preset tare the scale ignored");
                Expect.Equal(ErrorCode.Timeout, ignored.Code, "why it is not confirmed");
                Expect.Equal("1.50", ignored.Reading.TareText, "the tare the scale kept");
                var tooLong = Expect.Throws<PondrixException>(() => scale.PresetTare(1e12, Deadline), "a value too long");
                Expect.Equal(ErrorCode.ValueTooLong, tooLong.Code, "why it was refused");
                Expect.Equal(CommandOutcome.Refused, tooLong.Outcome, "the outcome of a value too long");
                sim.Pause();
                var end = DateTime.UtcNow + Deadline;
                while (scale.State != ScaleState.Stale && DateTime.UtcNow < end) Thread.Sleep(20);
                CommandResult silent = scale.Send(ScaleCommand.Tare, Deadline);
                Expect.Equal(CommandOutcome.Refused, silent.Outcome, "a tare to a silent scale");
                Expect.Equal(ErrorCode.Stale, silent.Code, "why it was refused");
                var stale = Expect.Throws<PondrixException>(() => scale.Tare(Deadline), "a tare to a silent scale");
                Expect.Equal(ErrorCode.Stale, stale.Code, "why the overload threw");
                Expect.Equal(CommandOutcome.Refused, stale.Outcome, "the overload's outcome");
                Expect.Equal(ErrorCode.Stale, ConfirmationNow(scale), "a confirmation wait after the refusal");
                sim.Resume();
            }
        }

        [Check]
        private static void ACommandIsSupersededByAnotherSentBeforeItsEffectShowed()
        {
            using (var sim = new Sim(Steady))
            using (var scale = new Scale(sim.Link))
            {
                scale.WaitStable(Deadline);
                // Beyond the capacity (30): the scale ignores it and keeps no tare.
                Task<PondrixException> first = Task.Run(() =>
                    Expect.Throws<PondrixException>(() => scale.PresetTare(40, Deadline), "the first client's preset tare"));
                // Unconfirmed once the first command is out (no command before: InvalidArgument).
                var end = DateTime.UtcNow + Deadline;
                while (ConfirmationNow(scale) != ErrorCode.Timeout && DateTime.UtcNow < end) Thread.Sleep(10);
                scale.PresetTare(1.5);  // the other client's, which the scale acts on
                Expect.True(first.Wait(Deadline), "the first command's wait ends");
                Expect.Equal(CommandOutcome.Superseded, first.Result.Outcome, "the first command's outcome");
                Expect.Equal(ErrorCode.Superseded, first.Result.Code, "its code");
                Expect.Equal("1.50", scale.WaitConfirmed(Deadline).TareText, "the other command's own confirmation");
            }
        }

        // What a confirmation wait with no time says for the last command.
        private static ErrorCode ConfirmationNow(Scale scale)
        {
            try
            {
                scale.WaitConfirmed(TimeSpan.Zero);
                return ErrorCode.Ok;
            }
            catch (PondrixException error)
            {
                return error.Code;
            }
        }

        [Check]
        private static void AnOpenFailureCarriesTheSystemsCodeAndText()
        {
            string absent = "/nonexistent-" + Guid.NewGuid().ToString("N") + "/ttyUSB0";
            var error = Expect.Throws<PondrixException>(() => new Scale(absent).Dispose(), "opening an absent device");
            Expect.Equal(ErrorCode.NotFound, error.Code, "code");
            Expect.Equal(2, error.OsCode, "errno ENOENT");
            Expect.True(error.OsMessage.Length > 0 && error.Message.Contains(error.OsMessage),
                        "the system's text in the message: " + error.Message);
            Expect.Equal("pondrix_open", error.Function, "the function");
            Expect.True(error.Message.StartsWith(absent + ": No such device or host"),
                        "the device and the cause leading the message: " + error.Message);
            Expect.Throws<ArgumentException>(() => new Scale(""), "an empty name");
        }

        // Each case: a device the library refuses, and what the message starts with: the device as
        // named and the cause in a user's terms, not the library's checklist for C callers.
        private static readonly string[][] RefusedOpens =
        {
            new[] { "tcp://127.0.0.1", "tcp://127.0.0.1: Malformed address; write it as tcp://host:port." },
            new[] { "tcp://127.0.0.1:70000", "tcp://127.0.0.1:70000: Malformed address" },
            new[] { "/dev/ttyUSB9-absent", "/dev/ttyUSB9-absent: No such device or host: check the name" },
            new[] { "udp://127.0.0.1:4001", "udp://127.0.0.1:4001: Unknown device scheme; use a serial device name or tcp://host:port." },
        };

        [Check]
        private static void ARefusedOpenLeadsWithTheDeviceAndTheCause()
        {
            foreach (string[] refused in RefusedOpens)
            {
                var error = Expect.Throws<PondrixException>(() => new Scale(refused[0]).Dispose(), "opening " + refused[0]);
                Expect.True(error.Message.StartsWith(refused[1]), refused[0] + " says: " + error.Message);
                Expect.True(!error.Message.Contains("null pointer") && !error.Message.Contains("pondrix_open"),
                            refused[0] + " says what a C caller would be told: " + error.Message);
                Expect.Equal(refused[0], error.Device, "the device");
            }
            foreach (string none in new[] { "", null })
            {
                var error = Expect.Throws<ArgumentException>(() => new Scale(none), "opening no device");
                Expect.True(error.Message.StartsWith("No device given: name a serial port such as COM3 or /dev/ttyUSB0, "
                                                     + "or tcp://host:port."), "no device says: " + error.Message);
            }
        }

        [Check]
        private static void DisposeTwiceIsHarmlessAndLaterCallsSaySo()
        {
            using (var sim = new Sim(Steady))
            {
                var scale = new Scale(sim.Link);
                scale.WaitStable(Deadline);
                scale.Dispose();
                scale.Dispose();
                Expect.Throws<ObjectDisposedException>(() => scale.Read(), "a read after Dispose");
                var fromHandler = new Scale(sim.Link);
                var disposed = new ManualResetEventSlim();
                fromHandler.ReadingReceived += (sender, e) =>
                {
                    fromHandler.Dispose();
                    disposed.Set();
                };
                Expect.True(WaitFor(disposed), "Dispose from an event handler returns");
            }
        }

        [Check]
        private static void DisposeWakesAWaiterAtOnce()
        {
            using (var sim = new Sim(NeverStable))
            {
                var scale = new Scale(sim.Link);
                Task<PondrixException> waiter = Task.Run(() =>
                    Expect.Throws<PondrixException>(() => scale.WaitStable(TimeSpan.FromSeconds(60)), "the wait"));
                Thread.Sleep(200);
                scale.Dispose();
                Expect.True(waiter.Wait(Deadline), "the waiter woke before its minute");
                Expect.Equal(ErrorCode.Closed, waiter.Result.Code, "why it woke");
            }
        }

        [Check]
        private static void TheCompatibilityFunctionsReadAndTare()
        {
            using (var sim = new Sim(Steady))
            {
                Expect.Equal(1, PondrixCompat.OpenDevice(sim.Link, 9600), "OpenDevice");
                var end = DateTime.UtcNow + Deadline;
                while (PondrixCompat.GetStringWeight() != "12.50" && DateTime.UtcNow < end) Thread.Sleep(20);
                Expect.Equal("12.50", PondrixCompat.GetStringWeight(), "GetStringWeight");
                Expect.Equal("kg", PondrixCompat.GetWeightUnit(), "GetWeightUnit");
                Expect.Equal(2, PondrixCompat.GetPointNumer(), "GetPointNumer");
                Expect.Equal(1, PondrixCompat.Tare(), "Tare");
                Expect.Equal(1, PondrixCompat.CloseScale(), "CloseScale");
            }
        }

        [Check]
        private static void ListPortsListsWhatPondrixPortsPrints()
        {
            var devices = Scale.ListPorts().Select(port => port.Device).ToList();
            Expect.True(devices.All(device => device.Length > 0), "every port has a device");
            string tool = Environment.GetEnvironmentVariable("PONDRIX_CLI");
            if (tool == null) return;
            var start = new ProcessStartInfo(tool, "ports") { UseShellExecute = false, RedirectStandardOutput = true };
            using (var ports = Process.Start(start))
            {
                var printed = ports.StandardOutput.ReadToEnd().Split('\n')
                    .Where(line => line.Length > 0 && !line.StartsWith("No serial"))
                    .Select(line => line.Split(' ')[0]).ToList();
                ports.WaitForExit();
                Expect.Equal(string.Join(",", printed), string.Join(",", devices), "the devices");
            }
        }
    }
}
