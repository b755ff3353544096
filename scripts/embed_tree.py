#!/usr/bin/env python3
"""Write a folder tree as C++ data: `extern const std::span<const zarn::embeddedEntry> SYMBOL`,
folders before what they hold, names in sorted order, paths with "/".

With `--version V`, the top manifest.json's "@ZARN_VERSION@" becomes V: the extension carries the
version set in CMakeLists.txt."""
import os
import sys

PLACEHOLDER = b"@ZARN_VERSION@"

args = sys.argv[1:]
version = None
if "--version" in args:
    i = args.index("--version")
    version = args[i + 1]
    del args[i:i + 2]
root, out, sym = args[:3]
entries = []
for dirpath, dirnames, filenames in os.walk(root):
    dirnames.sort()
    rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
    if rel != ".":
        entries.append((rel, None))
    for name in sorted(filenames):
        p = name if rel == "." else rel + "/" + name
        data = open(os.path.join(dirpath, name), "rb").read()
        if version is not None and p == "manifest.json":
            if data.count(PLACEHOLDER) != 1:
                sys.exit(f"embed_tree: {p} must hold {PLACEHOLDER.decode()} exactly once")
            data = data.replace(PLACEHOLDER, version.encode())
        entries.append((p, data))

with open(out, "w") as f:
    f.write('#include <span>\n#include "bridge/embedded_tree.h"\n')
    for i, (_, data) in enumerate(entries):
        if data is None:
            continue
        body = ",".join(str(b) for b in data)
        f.write(f"static const unsigned char {sym}_{i}[] = {{{body}{',' if data else ''}0}};\n")
    f.write(f"static const zarn::embeddedEntry {sym}_all[] = {{\n")
    for i, (p, data) in enumerate(entries):
        if data is None:
            f.write(f'  {{"{p}", {{}}, true}},\n')
        else:
            f.write(f'  {{"{p}", {{reinterpret_cast<const char*>({sym}_{i}), {len(data)}}}, false}},\n')
    f.write("};\nnamespace zarn {\n")
    f.write(f"extern const std::span<const embeddedEntry> {sym};\n")
    f.write(f"const std::span<const embeddedEntry> {sym}({sym}_all);\n}}\n")
