#!/usr/bin/env python3
"""Turns the EFF long word list into a C++ table for the server's strength estimate.

Usage: wordlist.py <eff_large_wordlist.txt> <out.cpp>
The four hyphenated words are dropped, as in the page: a hyphen also separates passphrase words.
"""
import re
import sys

src, out = sys.argv[1], sys.argv[2]
words = []
with open(src, encoding="utf-8") as f:
    for line in f:
        parts = line.split()
        if len(parts) == 2 and "-" not in parts[1]:
            words.append(parts[1])
if len(words) != 7772 or not all(re.fullmatch(r"[a-z]+", w) for w in words):
    sys.exit(f"wordlist.py: unexpected word list ({len(words)} words)")
body = "\n".join(f'    "{w}",' for w in words)
with open(out + ".tmp", "w", encoding="utf-8") as f:
    f.write("// Generated from the EFF long word list (CC BY 3.0 US) at build time.\n")
    f.write("#include <array>\n#include <string_view>\n\nnamespace zarn {\n\n")
    f.write(f"extern const std::array<std::string_view, {len(words)}> effWords;\n")
    f.write(f"const std::array<std::string_view, {len(words)}> effWords = {{\n{body}\n}};\n\n}}  // namespace zarn\n")
import os
os.replace(out + ".tmp", out)
