#include "items/attachments.h"

#include <regex>

#include "crypto/crypto.h"
#include "desktop/files.h"
#include "desktop/shell.h"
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

Result<ojson> attach(server& s, const ApiReq& r) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    auto item = findItem(**v, r.Name);
    if (!item) return std::unexpected(item.error());
    auto data = base64Decode(r.Data);
    if (!data) return refuse(ErrKind::invalid, "Couldn't read that file");
    const int64_t size = int64_t(data->size());
    if (size == 0) return refuse(ErrKind::invalid, "That file is empty");
    if (size > maxFileBytes) {
        crypto::wipe(*data);
        return refuse(ErrKind::invalid, "Files can be up to 10 MB each");
    }
    if (storedBytes(**v) + size > maxVaultFileBytes) {
        crypto::wipe(*data);
        return refuse(ErrKind::invalid, "Your vault can hold up to 50 MB of files. Remove some to add more.");
    }
    auto id = randHex(8);
    if (!id) return std::unexpected(id.error());
    Attachment a;
    a.id = *id;
    a.name = std::string(trimSpace(r.FileName));
    if (a.name.empty() || codePoints(a.name) > maxFileName) a.name = "file";
    a.mime = r.Mime.size() <= maxMime ? r.Mime : "";
    a.size = size;
    a.added = stampNow(*s.clock);
    a.data = std::move(*data);
    auto edit = (*v)->edit();
    edit.touch(r.Name);
    (*item)->files.push_back(a);
    if (auto ok = edit.commit(); !ok) return std::unexpected(saveError(ok.error()));
    ojson meta = a;
    meta.erase("data");
    return ojson{{"file", std::move(meta)}};
}

Result<ojson> detach(server& s, const ApiReq& r) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    auto item = findItem(**v, r.Name);
    if (!item) return std::unexpected(item.error());
    if (!findFile(**item, r.ID)) return refuse(ErrKind::notFound, "File not found");
    auto edit = (*v)->edit();
    edit.touch(r.Name);
    std::erase_if((*item)->files, [&](const Attachment& f) { return f.id == r.ID; });
    if (auto ok = edit.commit(); !ok) return std::unexpected(saveError(ok.error()));
    return ojson::object();
}

Result<ojson> file(server& s, const ApiReq& r) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    auto item = findItem(**v, r.Name);
    if (!item) return std::unexpected(item.error());
    const Attachment* f = findFile(**item, r.ID);
    if (!f) return refuse(ErrKind::notFound, "File not found");
    return ojson{{"name", f->name}, {"mime", f->mime}, {"data", base64Encode(f->data)}};
}

Result<ojson> fileSave(server& s, const ApiReq& r) {
    std::string name;
    std::vector<uint8_t> bytes;
    {
        std::lock_guard l(s.mu);
        auto v = unlocked(s);
        if (!v) return std::unexpected(v.error());
        auto it = (*v)->Entries.find(r.Name);
        const Attachment* f = it == (*v)->Entries.end() ? nullptr : findFile(it->second, r.ID);
        if (!f) return refuse(ErrKind::notFound, "File not found");
        name = f->name;
        bytes = f->data;
    }
    // The dialog and the write run without the mutex: the vault may lock meanwhile.
    std::string ext = saveExtension(name);
    desktop::dialogSpec spec;
    spec.save = true;
    spec.title = "Save a copy of " + name + " (not encrypted)";
    spec.defaultName = name;
    spec.filterName = "File (*." + ext + ")";
    spec.patterns = "*." + ext;
    spec.defaultExt = ext;
    auto choice = desktop::fileDialog(spec);
    Result<ojson> out = ojson{{"cancelled", true}};
    if (!choice) out = std::unexpected(choice.error());
    else if (choice->chosen) {
        auto written = writeFileDirect(choice->path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!written) out = std::unexpected(saveError(written.error()));
        else out = ojson{{"path", choice->path}};
    }
    crypto::wipe(bytes);
    return out;
}

Result<ojson> setLook(server& s, const ApiReq& r) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    auto item = findItem(**v, r.Name);
    if (!item) return std::unexpected(item.error());
    std::optional<itemLook> look;
    if (!r.On) {
        if (!r.Data.empty()) {
            auto data = base64Decode(r.Data);
            if (!data || int64_t(data->size()) > maxLookBytes) return refuse(ErrKind::invalid, "Pictures can be up to 5 MB");
            auto img = decodeIcon(*data);
            if (!img) return refuse(ErrKind::invalid, "Zarn can use PNG, JPEG, GIF or ICO pictures");
            auto png = normalizeIcon(*img);
            if (!png) return refuse(ErrKind::invalid, "That picture is empty");
            look = itemLook{std::move(*png), ""};
        } else {
            static const std::regex hexColor("^#[0-9A-Fa-f]{6}$");
            if (!std::regex_match(r.Color, hexColor)) return refuse(ErrKind::invalid, "Pick a picture or a color");
            std::string color = r.Color;
            for (char& c : color)
                if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
            look = itemLook{{}, color};
        }
    }
    auto edit = (*v)->edit();
    edit.touch(r.Name);
    (*item)->look = std::move(look);
    if (auto ok = edit.commit(); !ok) return std::unexpected(saveError(ok.error()));
    return ojson::object();
}

}  // namespace

std::string saveExtension(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == fileName.size()) return "";
    return fileName.substr(dot + 1);
}

std::vector<Endpoint> attachmentEndpoints() {
    return {{"attach", false, attach},   {"detach", false, detach},     {"file", false, file},
            {"file-save", true, fileSave}, {"set-look", false, setLook}};
}

}  // namespace zarn
