#include "items/attachments.h"

#include <regex>

#include "crypto/crypto.h"
#include "icons/decode.h"
#include "items/item_access.h"
#include "util/base64.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

constexpr size_t maxFileName = 200;
constexpr size_t maxMime = 100;

int64_t storedBytes(const Vault& v) {
    int64_t total = 0;
    for (const auto& [name, e] : v.Entries)
        for (const auto& f : e.files) total += int64_t(f.data.size());
    for (const auto& t : v.Trash)
        for (const auto& f : t.entry.files) total += int64_t(f.data.size());
    return total;
}

const Attachment* findFile(const Entry& e, const std::string& id) {
    for (const auto& f : e.files)
        if (f.id == id) return &f;
    return nullptr;
}

}  // namespace

std::string saveExtension(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == fileName.size()) return "";
    return fileName.substr(dot + 1);
}

Result<Attachment> attachFile(Vault& v, const std::string& name, const std::string& data64, const std::string& fileName,
                              const std::string& mime, Clock& clock) {
    auto item = findItem(v, name);
    if (!item) return std::unexpected(item.error());
    auto data = base64Decode(data64);
    if (!data) return refuse(ErrKind::invalid, "Couldn't read that file");
    const auto size = int64_t(data->size());
    if (size == 0) return refuse(ErrKind::invalid, "That file is empty");
    if (size > maxFileBytes) {
        crypto::wipe(*data);
        return refuse(ErrKind::invalid, "Files can be up to 10 MB each");
    }
    if (storedBytes(v) + size > maxVaultFileBytes) {
        crypto::wipe(*data);
        return refuse(ErrKind::invalid, "Your vault can hold up to 50 MB of files. Remove some to add more.");
    }
    auto id = randHex(8);
    if (!id) {
        crypto::wipe(*data);
        return std::unexpected(id.error());
    }
    Attachment meta;
    meta.id = *id;
    meta.name = std::string(trimSpace(fileName));
    if (meta.name.empty() || codePoints(meta.name) > maxFileName) meta.name = "file";
    meta.mime = mime.size() <= maxMime ? mime : "";
    meta.size = size;
    meta.added = stampNow(clock);
    Attachment stored = meta;
    stored.data = std::move(*data);
    auto edit = v.edit();
    edit.touch(name);
    (*item)->files.push_back(std::move(stored));
    if (auto ok = edit.commit(); !ok) return std::unexpected(saveError(ok.error()));
    return meta;
}

Status detachFile(Vault& v, const std::string& name, const std::string& id) {
    auto item = findItem(v, name);
    if (!item) return std::unexpected(item.error());
    if (!findFile(**item, id)) return refuse(ErrKind::notFound, "File not found");
    auto edit = v.edit();
    edit.touch(name);
    std::erase_if((*item)->files, [&](const Attachment& f) { return f.id == id; });
    if (auto ok = edit.commit(); !ok) return std::unexpected(saveError(ok.error()));
    return {};
}

Result<const Attachment*> itemFile(Vault& v, const std::string& name, const std::string& id) {
    auto item = findItem(v, name);
    if (!item) return std::unexpected(item.error());
    const Attachment* f = findFile(**item, id);
    if (!f) return refuse(ErrKind::notFound, "File not found");
    return f;
}

const Attachment* storedFile(const Vault& v, const std::string& name, const std::string& id) {
    auto it = v.Entries.find(name);
    return it == v.Entries.end() ? nullptr : findFile(it->second, id);
}

Status setItemLook(Vault& v, const std::string& name, bool plain, const std::string& data64, const std::string& color) {
    auto item = findItem(v, name);
    if (!item) return std::unexpected(item.error());
    std::optional<itemLook> look;
    if (!plain) {
        if (!data64.empty()) {
            auto data = base64Decode(data64);
            if (!data || int64_t(data->size()) > maxLookBytes)
                return refuse(ErrKind::invalid, "Pictures can be up to 5 MB");
            auto img = decodeIcon(*data);
            if (!img) return refuse(ErrKind::invalid, "Zarn can use PNG, JPEG, GIF or ICO pictures");
            auto png = normalizeIcon(*img);
            if (!png) return refuse(ErrKind::invalid, "That picture is empty");
            look = itemLook{std::move(*png), ""};
        } else {
            static const std::regex hexColor("^#[0-9A-Fa-f]{6}$");
            if (!std::regex_match(color, hexColor)) return refuse(ErrKind::invalid, "Pick a picture or a color");
            std::string upper = color;
            for (char& c : upper)
                if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
            look = itemLook{{}, upper};
        }
    }
    auto edit = v.edit();
    edit.touch(name);
    (*item)->look = std::move(look);
    if (auto ok = edit.commit(); !ok) return std::unexpected(saveError(ok.error()));
    return {};
}

}  // namespace zarn
