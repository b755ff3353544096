/*
 * Turns page requests into vault work: rows are decoded and imported, the vault is exported, and
 * single files are attached, removed, sent or saved. Handlers that receive a Vault work on it
 * directly, while import, export and file save take the server and call unlocked themselves.
 * Export and file save also take s.mu, gather what they need under it, and release it before
 * showing a dialog, since the user may leave that open for long.
 */
#include "api/transfer_api.h"

#include <algorithm>
#include <chrono>

#include "crypto/crypto.h"
#include "desktop/files.h"
#include "desktop/shell.h"
#include "items/attachments.h"
#include "items/export.h"
#include "items/item_access.h"
#include "items/save.h"
#include "util/base64.h"
#include "util/localtime.h"
#include "vault/backups.h"
#include "vault/vault.h"

namespace zarn {

namespace {

// A missing or null value leaves out unchanged and still counts as success; only a value of
// another type fails.
bool readText(const json& row, const char* name, std::string& out) {
    auto it = row.find(name);
    if (it == row.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool readRow(const json& row, importEntry& e) {
    // A null row passes as an entry with default values, so it still takes a place in the result.
    if (row.is_null()) return true;
    if (!row.is_object()) return false;
    // Each key is paired with a pointer to the entry's own string, so readText fills the entry in
    // place.
    for (auto [name, out] : {std::pair{"name", &e.name},
                             {"type", &e.type},
                             {"url", &e.url},
                             {"username", &e.username},
                             {"password", &e.password},
                             {"notes", &e.notes},
                             {"expires", &e.expires}})
        if (!readText(row, name, *out)) return false;
    if (auto x = row.find("extra"); x != row.end() && !x->is_null()) {
        if (!x->is_object()) return false;
        for (auto it = x->begin(); it != x->end(); ++it) {
            // A null extra is left out of the map instead of being stored as empty text.
            if (it->is_null()) continue;
            if (!it->is_string()) return false;
            e.extra[it.key()] = it->get<std::string>();
        }
    }
    // Unlike tags and extra, a null here is not skipped: decodeFields gets it and decides.
    if (auto f = row.find("fields"); f != row.end()) {
        auto fields = decodeFields(*f);
        if (!fields) return false;
        e.fields = std::move(*fields);
    }
    if (auto t = row.find("tags"); t != row.end() && !t->is_null()) {
        if (!t->is_array()) return false;
        for (const auto& tag : *t) {
            if (!tag.is_string()) return false;
            e.tags.push_back(tag.get<std::string>());
        }
    }
    if (auto f = row.find("favorite"); f != row.end() && !f->is_null()) {
        if (!f->is_boolean()) return false;
        e.favorite = f->get<bool>();
    }
    return true;
}

}  // namespace

// One bad row rejects the whole list, so importRows never receives part of a request. Null gives
// an empty list, not an error.
Result<std::vector<importEntry>> decodeImportRows(const json& rows) {
    std::vector<importEntry> out;
    if (rows.is_null()) return out;
    if (!rows.is_array()) return std::unexpected(frame::badRequest());
    out.reserve(rows.size());
    for (const auto& row : rows) {
        importEntry e;
        if (!readRow(row, e)) return std::unexpected(frame::badRequest());
        out.push_back(std::move(e));
    }
    return out;
}

Result<ojson> importEndpoint(server& s, const ImportReq& r) {
    // Too many rows is answered before the lock is looked at, so the page says why either way.
    if (r.entries.list.size() > importMaxRows)
        return refuse(ErrKind::invalid, "That file has too many rows (limit 20,000)");
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    // Decoding comes after the unlock check, so a locked vault is reported before a badly shaped
    // row.
    auto rows = decodeImportRows(r.entries.list);
    if (!rows) return std::unexpected(rows.error());
    auto n = importRows(**v, *rows, *s.clock);
    if (!n) return std::unexpected(n.error());
    return ojson{{"added", n->added}, {"skipped", n->skipped}, {"renamed", n->renamed}, {"empty", n->empty}};
}

Result<ojson> exportEndpoint(server& s, const ExportReq& r) {
    // Any other format text, including an empty one, takes the encrypted path; plain text is
    // written only for exactly "csv".
    const bool csv = r.format == "csv";
    crypto::SecretString text;
    size_t count = 0;
    std::string today;
    {
        std::unique_lock l(s.mu);
        auto v = unlocked(s);
        if (!v) return std::unexpected(v.error());
        if (!(*v)->CheckMaster(r.password)) {
            // A wrong guess here counts like one at the lock screen, and waits without the lock.
            s.fails++;
            // Half a second per failure, held between one and five seconds: a count of 1 gives
            // 1,000 ms, 3 gives 1,500 ms, and 10 or more gives 5,000 ms. It is worked out before
            // the unlock because s.fails is shared.
            auto wait = std::clamp(std::chrono::milliseconds(500) * s.fails, std::chrono::milliseconds(1000),
                                   std::chrono::milliseconds(5000));
            l.unlock();
            s.clock->sleep(wait);
            return refuse(ErrKind::denied, "That isn't your master password");
        }
        // The CSV is built now, while the vault is known to be open, so writing it later needs
        // neither the vault nor the mutex.
        if (csv) text = exportCSV((*v)->Entries);
        count = (*v)->Entries.size();
        today = fileTimeText(s.clock->wall()).substr(0, 10);
    }
    desktop::dialogSpec spec = csv ? desktop::dialogSpec{true,
                                                         "Export your passwords (NOT encrypted)",
                                                         "Zarn export " + today + ".csv",
                                                         "CSV spreadsheet (*.csv)",
                                                         "*.csv",
                                                         "csv"}
                                   : desktop::dialogSpec{true,
                                                         "Export an encrypted copy of your vault",
                                                         "Zarn export " + today + ".zarn",
                                                         "Zarn backup (*.zarn)",
                                                         "*.zarn",
                                                         "zarn"};
    auto choice = desktop::fileDialog(spec);
    // A dialog that failed and one the user closed both drop the text first, but only the failure
    // is an error; closing it is a normal answer.
    if (!choice || !choice->chosen) {
        text.clear();
        if (!choice) return failWrap("couldn't show the file dialog: ", choice.error());
        return ojson{{"cancelled", true}};
    }
    if (csv) {
        auto w = writeFileDirect(choice->path, text);
        // Cleared before the result is looked at, so both error returns below leave without the
        // text.
        text.clear();
        // The file could not be made at all, or it was left part-written.
        if (!w && w.error().msg.starts_with("open ")) return failWrap("could not export: ", w.error());
        if (!w) return fail("could not finish writing the export");
    } else {
        // The mutex was free during the dialog and the vault may have locked, so it is checked
        // again. The copy is made from the file at s.path, not from the entries in memory.
        std::lock_guard l(s.mu);
        if (auto v = unlocked(s); !v) return std::unexpected(v.error());
        if (auto c = copyFile(s.path, choice->path); !c) return failWrap("could not export: ", c.error());
    }
    return ojson{{"path", choice->path}, {"count", count}};
}

Result<ojson> attachEndpoint(server& s, Vault& v, const AttachReq& r) {
    auto stored = attachFile(v, r.name, r.data, r.fileName, r.mime, *s.clock);
    if (!stored) return std::unexpected(stored.error());
    ojson meta = *stored;
    // The answer describes the stored file without sending its content back to the page that just
    // supplied it.
    meta.erase("data");
    return ojson{{"file", std::move(meta)}};
}

Result<ojson> detachEndpoint(server&, Vault& v, const FileReq& r) {
    if (auto done = detachFile(v, r.name, r.id); !done) return std::unexpected(done.error());
    return ojson::object();
}

Result<ojson> fileEndpoint(server&, Vault& v, const FileReq& r) {
    auto f = itemFile(v, r.name, r.id);
    if (!f) return std::unexpected(f.error());
    // JSON strings cannot carry arbitrary bytes, so the content goes out as base64.
    return ojson{{"name", (*f)->name}, {"mime", (*f)->mime}, {"data", base64Encode((*f)->data)}};
}

Result<ojson> fileSaveEndpoint(server& s, const FileReq& r) {
    std::string name;
    std::vector<uint8_t> bytes;
    {
        std::lock_guard l(s.mu);
        auto v = unlocked(s);
        if (!v) return std::unexpected(v.error());
        const Attachment* f = storedFile(**v, r.name, r.id);
        if (!f) return refuse(ErrKind::notFound, "File not found");
        // Name and bytes are copied because f points to the vault's own attachment, which must not
        // be used once the mutex is released.
        name = f->name;
        bytes = f->data;
    }
    // The dialog and the write run without the mutex: the vault may lock meanwhile.
    std::string ext = saveExtension(name);
    desktop::dialogSpec spec;
    spec.save = true;
    spec.title = "Save a copy of " + name + " (not encrypted)";
    spec.defaultName = name;
    // With ext "pdf" the filter reads "File (*.pdf)" and the pattern is "*.pdf".
    spec.filterName = "File (*." + ext + ")";
    spec.patterns = "*." + ext;
    spec.defaultExt = ext;
    auto choice = desktop::fileDialog(spec);
    // Starts as the cancelled answer, which stands unless the dialog fails or a path was chosen.
    // The branches set out instead of returning, so each of them reaches the wipe of bytes below.
    Result<ojson> out = ojson{{"cancelled", true}};
    if (!choice) out = std::unexpected(choice.error());
    else if (choice->chosen) {
        auto written =
            writeFileDirect(choice->path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!written) out = std::unexpected(saveError(written.error()));
        else out = ojson{{"path", choice->path}};
    }
    crypto::wipe(bytes);
    return out;
}

Result<ojson> setLookEndpoint(server&, Vault& v, const SetLookReq& r) {
    if (auto done = setItemLook(v, r.name, r.on, r.data, r.color); !done) return std::unexpected(done.error());
    return ojson::object();
}

}  // namespace zarn
