// pondrix-sim playing the scale behind a link of the test's own: it can be
// paused (silent, as an unpowered display), killed (a pulled cable) and
// started again at the same link.
using System;
using System.Diagnostics;
using System.IO;
using System.Threading;

namespace Pondrix.Tests
{
    internal sealed class Sim : IDisposable
    {
        private static readonly TimeSpan LinkDeadline = TimeSpan.FromSeconds(10);
        private Process process_;

        // format: the sim's --format, "other" for a scale in another output format.
        internal Sim(string load, string link = null, string format = "pondrix")
        {
            Link = link ?? Path.Combine(Path.GetTempPath(), "pondrix-dotnet-" + Guid.NewGuid().ToString("N"));
            format_ = format;
            Start(load);
        }

        private readonly string format_;

        internal string Link { get; }

        internal static string Program =>
            Environment.GetEnvironmentVariable("PONDRIX_SIM") ?? throw new InvalidOperationException("set PONDRIX_SIM to pondrix-sim");

        internal void Start(string load)
        {
            var start = new ProcessStartInfo(Program, "--load " + load + " --format " + format_ + " --link " + Link + " --duration 300")
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
            };
            process_ = Process.Start(start);
            var end = DateTime.UtcNow + LinkDeadline;
            while (!File.Exists(Link) && DateTime.UtcNow < end) Thread.Sleep(20);
            if (!File.Exists(Link)) throw new InvalidOperationException("pondrix-sim made no link at " + Link);
        }

        internal void Pause() => Signal("STOP");
        internal void Resume() => Signal("CONT");

        // As a pulled cable: the pty's far end goes, the link with it.
        internal void Kill()
        {
            if (process_ == null) return;
            if (!process_.HasExited) process_.Kill();
            process_.WaitForExit();
            process_.Dispose();
            process_ = null;
            File.Delete(Link);
        }

        public void Dispose()
        {
            if (process_ != null && !process_.HasExited) Resume();
            Kill();
        }

        private void Signal(string name)
        {
            using (var kill = Process.Start("kill", "-" + name + " " + process_.Id)) kill.WaitForExit();
        }
    }
}
