#pragma once
// A folder tree the executable carries, made by scripts/embed_tree.py.
#include <span>
#include <string_view>

namespace zarn {

struct embeddedEntry {
    std::string_view path;  // relative, "/" between names
    std::string_view bytes;
    bool folder = false;
};

// The browser extension's files, folders before their contents.
extern const std::span<const embeddedEntry> extensionTree;

}  // namespace zarn
