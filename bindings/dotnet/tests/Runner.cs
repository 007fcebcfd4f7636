// A small runner: each [Check] method of the test classes runs once; a
// failed Expect or an exception fails it; the exit code is the count of
// failures, so the calling script needs nothing but mono.
using System;
using System.Linq;
using System.Reflection;

namespace Pondrix.Tests
{
    [AttributeUsage(AttributeTargets.Method)]
    internal sealed class CheckAttribute : Attribute { }

    internal sealed class CheckFailed : Exception
    {
        internal CheckFailed(string message) : base(message) { }
    }

    internal static class Expect
    {
        internal static void True(bool condition, string what)
        {
            if (!condition) throw new CheckFailed(what);
        }

        internal static void Equal<T>(T expected, T actual, string what)
        {
            if (!Equals(expected, actual)) throw new CheckFailed(what + ": expected " + expected + ", got " + actual);
        }

        internal static TException Throws<TException>(Action action, string what) where TException : Exception
        {
            try
            {
                action();
            }
            catch (TException error)
            {
                return error;
            }
            catch (AggregateException error) when (error.InnerException is TException inner)
            {
                return inner;
            }
            throw new CheckFailed(what + ": no " + typeof(TException).Name);
        }
    }

    internal static class Runner
    {
        private static int Main(string[] args)
        {
            if (args.Length == 1 && args[0] == "--without-library") return WithoutLibrary.Run();
            if (args.Length == 1 && args[0] == "--layout") return Layout.Print(false);
            if (args.Length == 1 && args[0] == "--layout-c") return Layout.Print(true);
            string only = args.Length > 0 ? args[0] : null;
            int failed = 0, ran = 0;
            var checks = typeof(Runner).Assembly.GetTypes()
                .SelectMany(type => type.GetMethods(BindingFlags.Static | BindingFlags.NonPublic | BindingFlags.Public))
                .Where(method => method.GetCustomAttribute<CheckAttribute>() != null)
                .Where(method => only == null || method.Name.Contains(only));
            foreach (MethodInfo check in checks)
            {
                ++ran;
                string name = check.DeclaringType.Name + "." + check.Name;
                try
                {
                    check.Invoke(null, null);
                    Console.WriteLine("ok   " + name);
                }
                catch (TargetInvocationException error)
                {
                    ++failed;
                    Console.WriteLine("FAIL " + name + ": " + error.InnerException);
                }
            }
            Console.WriteLine(ran + " checks, " + failed + " failed");
            return ran == 0 ? 1 : failed;
        }
    }

    // Run with no library to be found: the first call must say what to do on
    // this platform, and nothing of the other's.
    internal static class WithoutLibrary
    {
        internal static int Run()
        {
            try
            {
                Scale.ListPorts();
                Console.WriteLine("the library was found");
                return 1;
            }
            catch (PondrixLibraryNotFoundException error)
            {
                Console.WriteLine(error.Message);
                bool windows = System.IO.Path.DirectorySeparatorChar == '\\';
                string[] says = windows
                    ? new[] { "Pondrix.dll", @"runtimes\win-", "Pondrix NuGet package", "beside the program" }
                    : new[] { "libpondrix.so", "runtimes/linux-x64/native/libpondrix.so", "Pondrix NuGet package",
                              "LD_LIBRARY_PATH", "libpondrix-dev" };
                string[] never = windows ? new[] { "libpondrix", "LD_LIBRARY_PATH", "Debian" }
                                         : new[] { "Pondrix.dll", "Windows", "win-x" };
                string folder = System.IO.Path.GetDirectoryName(typeof(Scale).Assembly.Location);
                bool right = says.All(error.Message.Contains) && !never.Any(error.Message.Contains)
                             && error.Message.Contains(folder) && error.Message.TrimEnd().EndsWith(".");
                if (!right) Console.WriteLine("expected it to name " + string.Join(", ", says) + " and " + folder
                                              + ", and none of " + string.Join(", ", never));
                return right ? 0 : 1;
            }
        }
    }
}
