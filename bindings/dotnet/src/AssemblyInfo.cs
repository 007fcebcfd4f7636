using System.Reflection;

[assembly: AssemblyTitle("Pondrix")]
[assembly: AssemblyDescription("Weighing scales on a serial port: sessions, readings, commands")]
[assembly: AssemblyVersion(Pondrix.BuildVersion.Text)]
// The tests compare the native structs' layout with the C compiler's.
[assembly: System.Runtime.CompilerServices.InternalsVisibleTo("PondrixTests")]
