#!/usr/bin/env python3
"""Write a file's bytes as a C++ array behind `extern const std::string_view SYMBOL`."""
import sys

src, out, sym = sys.argv[1:4]
data = open(src, "rb").read()
lines = []
for i in range(0, len(data), 24):
    lines.append(",".join(str(b) for b in data[i:i + 24]))
with open(out, "w") as f:
    f.write("#include <string_view>\n")
    f.write(f"static const unsigned char {sym}_bytes[] = {{\n" + ",\n".join(lines) + (",\n" if lines else "") + "0};\n")
    f.write(f"namespace zarn {{\nextern const std::string_view {sym};\n")
    f.write(f"const std::string_view {sym}(reinterpret_cast<const char*>({sym}_bytes), {len(data)});\n}}\n")
