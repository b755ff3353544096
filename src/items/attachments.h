#pragma once
// Files kept inside an item (attach, detach, file, file-save) and an item's own look (set-look).
#include <cstdint>
#include <string>
#include <vector>

#include "api/api.h"

namespace zarn {

inline constexpr int64_t maxFileBytes = 10 * 1024 * 1024;
inline constexpr int64_t maxVaultFileBytes = 50 * 1024 * 1024;  // trashed items' files count too
inline constexpr int64_t maxLookBytes = 5 * 1024 * 1024;

// The extension offered when saving a file out: after the last dot, unless that dot comes first
// or last ("archive.tar.gz" gives "gz"; ".bashrc" and "name." give none).
std::string saveExtension(const std::string& fileName);

// attach, detach, file, file-save, set-look.
std::vector<Endpoint> attachmentEndpoints();

}  // namespace zarn
