#include "api/api.h"

#include "api/frame.h"

#include <filesystem>

#include "util/json_parse.h"
#include "util/paths.h"

namespace zarn {

namespace {

using Decoder = std::function<bool(const json&, ApiReq&)>;

const std::map<std::string, Decoder>& decoders() {
#define TEXT(key, field) {key, [](const json& v, ApiReq& r) { return decodeValue(v, r.field); }}
#define INT(key, field) {key, [](const json& v, ApiReq& r) { return decodeValue(v, r.field); }}
#define FLAG(key, field) {key, [](const json& v, ApiReq& r) { return decodeValue(v, r.field); }}
#define OPTFLAG(key, field) {key, [](const json& v, ApiReq& r) { return decodeValue(v, r.field); }}
#define TEXTS(key, field) {key, [](const json& v, ApiReq& r) { return decodeValue(v, r.field); }}
#define RECORDS(key, field) {key, [](const json& v, ApiReq& r) { Records rec; if (!decodeValue(v, rec)) return false; if (!v.is_null()) r.field = std::move(rec.list); return true; }}
    static const std::map<std::string, Decoder> table = {
        TEXTS("tags", Tags),
        TEXT("expires", Expires),
        TEXT("data", Data),
        TEXT("fileName", FileName),
        TEXT("mime", Mime),
        TEXT("keep", Keep),
        TEXTS("names", Names),
        TEXT("password", Password),
        TEXT("current", Current),
        TEXT("new", New),
        TEXT("code", Code),
        TEXT("name", Name),
        TEXT("originalName", OriginalName),
        TEXT("username", Username),
        TEXT("url", URL),
        TEXT("notes", Notes),
        TEXT("field", Field),
        INT("length", Length),
        INT("index", Index),
        FLAG("symbols", Symbols),
        TEXT("theme", Theme),
        TEXT("custom", Custom),
        TEXT("mode", Mode),
        INT("autoLockMinutes", AutoLockMinutes),
        INT("clipboardSeconds", ClipboardSeconds),
        OPTFLAG("lockWithWindows", LockWithWindows),
        OPTFLAG("hotkey", Hotkey),
        RECORDS("entries", Entries),
        TEXT("text", Text),
        TEXT("type", Type),
        {"extra", [](const json& v, ApiReq& r) { return decodeValue(v, r.Extra); }},
        RECORDS("fields", Fields),
        FLAG("on", On),
        TEXT("id", ID),
        TEXT("format", Format),
        OPTFLAG("helloUnlock", HelloUnlock),
        OPTFLAG("startWithWindows", StartWithWindows),
        TEXT("sort", Sort),
        OPTFLAG("themedCursor", ThemedCursor),
        OPTFLAG("siteIcons", SiteIcons),
        {"ui", [](const json& v, ApiReq& r) { return decodeValue(v, r.UI); }},
        OPTFLAG("twoFAHints", TwoFAHints),
        OPTFLAG("browserFill", BrowserFill),
        {"language", [](const json& v, ApiReq& r) { return decodeValue(v, r.Language); }},
        RECORDS("renames", Renames),
        TEXT("op", Op),
        TEXT("color", Color),
    };
#undef TEXT
#undef INT
#undef FLAG
#undef OPTFLAG
#undef TEXTS
#undef RECORDS
    return table;
}

}  // namespace

std::optional<ApiReq> decodeApiReq(std::string_view body) {
    if (body == "{}") return ApiReq{};  // what most calls send: nothing to parse
    // Only the first JSON value counts; what follows it is not read.
    auto parsed = parseJSON<json>(body, false);
    if (!parsed) return std::nullopt;
    return decodeApiReqDoc(*parsed);
}

std::optional<ApiReq> decodeApiReqDoc(const json& doc) {
    ApiReq req;
    if (doc.is_null()) return req;
    if (!doc.is_object()) return std::nullopt;
    const auto& table = decoders();
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        auto d = table.find(it.key());
        if (d != table.end() && !d->second(it.value(), req)) return std::nullopt;
    }
    return req;
}

crypto::SecretString jsonSecretText(const ojson& value) {
    // Room for most answers at once; a larger one grows, and every buffer it outgrows is wiped.
    return jsonPageText<crypto::SecretString>(value, 1024);
}

int httpStatus(const Error& e) {
    switch (e.kind) {
    case ErrKind::invalid: return 400;
    case ErrKind::denied: return 401;
    case ErrKind::notFound: return 404;
    case ErrKind::conflict:
    case ErrKind::newerVault: return 409;
    case ErrKind::locked: return 423;
    default: return 500;
    }
}

Result<Vault*> unlocked(server& s) {
    if (!s.v) return std::unexpected(errLocked);
    s.lastActive = s.now();
    return s.v.get();
}

bool vaultExists(const server& s) {
    std::error_code ec;
    auto st = std::filesystem::status(pathOf(s.path), ec);
    return !ec && std::filesystem::exists(st);
}

}  // namespace zarn
