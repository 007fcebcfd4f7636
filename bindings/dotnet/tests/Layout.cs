// The native structs' marshalled layout beside the C compiler's: --layout
// prints each struct's size and field offsets, --layout-c a C program that
// prints the same from pondrix_session.h (C names are the snake_case of the
// C# ones), so a field missing, moved or of the wrong width shows.
using System;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;

namespace Pondrix.Tests
{
    internal static class Layout
    {
        private static readonly Type[] Structs =
        {
            typeof(Native.Options), typeof(Native.ErrorInfo), typeof(Native.Reading), typeof(Native.ScaleEvent),
            typeof(Native.PortInfo), typeof(Native.SaleRules),
        };

        private static string Snake(string name) => Regex.Replace(name, "(?<=[a-z])([A-Z])", "_$1").ToLowerInvariant();

        private static FieldInfo[] Fields(Type type) =>
            type.GetFields(BindingFlags.Instance | BindingFlags.Public).OrderBy(field => field.MetadataToken).ToArray();

        internal static int Print(bool asC)
        {
            var text = new StringBuilder();
            if (asC) text.Append("#include <stdio.h>\n#include <stddef.h>\n#include \"pondrix_session.h\"\nint main(void) {\n");
            foreach (Type type in Structs)
            {
                string c = "pondrix_" + Snake(type.Name);
                text.Append(asC ? "  printf(\"" + c + " sizeof %zu\\n\", sizeof(" + c + "));\n"
                                : c + " sizeof " + Marshal.SizeOf(type) + "\n");
                foreach (FieldInfo field in Fields(type))
                {
                    string name = Snake(field.Name);
                    text.Append(asC ? "  printf(\"" + c + " " + name + " %zu\\n\", offsetof(" + c + ", " + name + "));\n"
                                    : c + " " + name + " " + Marshal.OffsetOf(type, field.Name) + "\n");
                }
            }
            if (asC) text.Append("  return 0;\n}\n");
            Console.Write(text.ToString());
            return 0;
        }
    }
}
