#pragma once
// Files kept inside an item, and an item's own look (a picture or a color).
#include <cstdint>
#include <string>

#include "items/item.h"
#include "util/clock.h"
#include "util/error.h"

namespace zarn {

class Vault;

inline constexpr int64_t maxFileBytes = int64_t{10} * 1024 * 1024;
inline constexpr int64_t maxVaultFileBytes = int64_t{50} * 1024 * 1024;  // trashed items' files count too
inline constexpr int64_t maxLookBytes = int64_t{5} * 1024 * 1024;

// The extension offered when saving a file out: after the last dot, unless that dot comes first
// or last ("archive.tar.gz" gives "gz"; ".bashrc" and "name." give none).
std::string saveExtension(const std::string& fileName);

// Adds a file (`data64`, base64) to the item and saves; gives the stored file without its bytes.
Result<Attachment> attachFile(Vault& v, const std::string& item, const std::string& data64, const std::string& fileName,
                              const std::string& mime, Clock& clock);

// Removes the item's file `id` and saves.
Status detachFile(Vault& v, const std::string& item, const std::string& id);

// The item's file `id`: the item's own refusal when there is no such item, else "File not found".
Result<const Attachment*> itemFile(Vault& v, const std::string& item, const std::string& id);

// The item's file `id`, or null when the item or the file is missing.
const Attachment* storedFile(const Vault& v, const std::string& item, const std::string& id);

// Sets the item's look and saves: none when `plain`, else the picture `data64` (base64) when
// given, else the color "#RRGGBB".
Status setItemLook(Vault& v, const std::string& item, bool plain, const std::string& data64, const std::string& color);

}  // namespace zarn
