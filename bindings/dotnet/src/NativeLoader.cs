// Finds the native library where the NuGet package puts it when the
// runtime's own search does not. .NET reads runtimes/<rid>/native from the
// application's deps.json; Mono and .NET Framework read nothing of that
// layout. So before the first call this tries the plain name, then
// runtimes/<rid>/native/ beside this assembly (a build's output folder) and
// ../../runtimes/<rid>/native/ (this assembly in the package's lib/net462),
// and loads the first that exists by its full path: on Windows that load is
// enough, as LoadLibrary finds a loaded DLL by its name; Mono is told the
// path by a dllmap entry, .NET by its DllImport resolver.
//
// Mono binds a P/Invoke when it compiles the method that calls it, and
// never again: this must run before any method that calls Native is first
// called, which is why every entry point goes through Library.Call.
using System;
using System.IO;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Threading;

namespace Pondrix
{
    internal static class NativeLoader
    {
        private static readonly object Lock = new object();
        private static bool tried_;
        private static IntPtr loaded_;

        internal static bool IsWindows => Path.DirectorySeparatorChar == '\\';

        /// <summary>The runtime identifier whose native folder fits this process.</summary>
        internal static string Rid => IsWindows ? (IntPtr.Size == 8 ? "win-x64" : "win-x86")
                                                : (IntPtr.Size == 8 ? "linux-x64" : "linux-x86");

        internal static string FileName => IsWindows ? "Pondrix.dll" : "libpondrix.so";

        /// <summary>The folder this assembly was loaded from; "" when it has none (loaded from bytes).</summary>
        internal static string AssemblyFolder
        {
            get
            {
                string location = typeof(NativeLoader).Assembly.Location;
                return string.IsNullOrEmpty(location) ? "" : Path.GetDirectoryName(location);
            }
        }

        /// <summary>Where the package's library is looked for, beside this assembly, in order.</summary>
        internal static string[] PackagePlaces(string folder)
        {
            string native = Path.Combine("runtimes", Rid, "native", FileName);
            return new[]
            {
                Path.Combine(folder, native),
                Path.GetFullPath(Path.Combine(folder, "..", "..", native)),
            };
        }

        /// <summary>The path loaded from the package's layout; null when the plain name was used.</summary>
        internal static string LoadedFrom { get; private set; }

        /// <summary>Why the package's library that was found did not load; null when none was tried.</summary>
        internal static string LoadFailure { get; private set; }

        internal static void EnsureLoaded()
        {
            if (Volatile.Read(ref tried_)) return;
            lock (Lock)
            {
                if (tried_) return;
                try
                {
                    LoadFromPackage();
                }
                catch (Exception)
                {
                    // Whatever a runtime lacks of the means used here (libdl, Mono's dllmap, .NET's
                    // resolver), the plain P/Invoke search is left as it was: this never makes a call
                    // fail that would have worked, and the runtime's own error is the inner exception.
                }
                finally
                {
                    Volatile.Write(ref tried_, true);
                }
            }
        }

        private static void LoadFromPackage()
        {
            string folder = AssemblyFolder;
            // Binding dlerror when a failure is to be reported would clear that failure's text.
            if (!IsWindows) PosixLoadError();
            if (PlainLoadWorks(folder) || folder.Length == 0) return;
            foreach (string place in PackagePlaces(folder))
            {
                if (!File.Exists(place)) continue;
                IntPtr handle = Open(place);
                if (handle == IntPtr.Zero)
                {
                    LoadFailure = place + ": " + LastLoadError();
                    continue;
                }
                loaded_ = handle;
                LoadedFrom = place;
                LoadFailure = null;
                if (!IsWindows) Register(place);
                return;
            }
        }

        // The runtime's own search looks beside the assembly and on the system's path.
        private static bool PlainLoadWorks(string folder)
        {
            if (folder.Length > 0 && File.Exists(Path.Combine(folder, FileName))) return true;
            return Open(FileName) != IntPtr.Zero;
        }

        private static void Register(string path)
        {
            if (Type.GetType("Mono.Runtime") != null)
            {
                MonoDllMap(IntPtr.Zero, Native.Lib, null, path, null);
                return;
            }
            // .NET Core 3 and later; this assembly is built against mscorlib, which has no NativeLibrary.
            Type nativeLibrary = Type.GetType("System.Runtime.InteropServices.NativeLibrary");
            Type resolverType = Type.GetType("System.Runtime.InteropServices.DllImportResolver");
            if (nativeLibrary == null || resolverType == null) return;
            MethodInfo resolve = typeof(NativeLoader).GetMethod(nameof(Resolve), BindingFlags.NonPublic | BindingFlags.Static);
            nativeLibrary.GetMethod("SetDllImportResolver")
                ?.Invoke(null, new object[] { typeof(NativeLoader).Assembly, Delegate.CreateDelegate(resolverType, resolve) });
        }

        private static IntPtr Resolve(string name, Assembly assembly, DllImportSearchPath? searchPath) =>
            name == Native.Lib ? loaded_ : IntPtr.Zero;

        // Apart, so that neither platform's method names the other's import.
        private static IntPtr Open(string path) => IsWindows ? OpenOnWindows(path) : OpenOnPosix(path);
        [MethodImpl(MethodImplOptions.NoInlining)] private static IntPtr OpenOnWindows(string path) => LoadLibraryW(path);
        [MethodImpl(MethodImplOptions.NoInlining)] private static IntPtr OpenOnPosix(string path) => dlopen(path, RtldNow);

        private static string LastLoadError() => IsWindows ? "Windows error " + Marshal.GetLastWin32Error() : PosixLoadError();
        [MethodImpl(MethodImplOptions.NoInlining)] private static string PosixLoadError() => Native.Text(dlerror()) ?? "dlopen failed";

        private const int RtldNow = 2;

        [DllImport("libdl.so.2")] private static extern IntPtr dlopen(string path, int flags);
        [DllImport("libdl.so.2")] private static extern IntPtr dlerror();
        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)] private static extern IntPtr LoadLibraryW(string path);
        // Mono's own embedding API: maps a DllImport name to a file for every assembly.
        [DllImport("__Internal", EntryPoint = "mono_dllmap_insert")]
        private static extern void MonoDllMap(IntPtr assembly, string dll, string func, string target, string targetFunc);
    }
}
