#include "core/api.h"

#include <filesystem>

#include "util/json_parse.h"
#include "util/paths.h"

namespace zarn {

namespace {

// Each decoder returns false when the value has the wrong type; null leaves the zero value.
bool getText(const json& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}
bool getOptText(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}
bool getInt(const json& v, int64_t& out) {
    if (v.is_null()) return true;
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > uint64_t(INT64_MAX)) return false;
        out = int64_t(v.get<uint64_t>());
        return true;
    }
    if (!v.is_number_integer()) return false;
    out = v.get<int64_t>();
    return true;
}
bool getFlag(const json& v, bool& out) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}
bool getOptFlag(const json& v, std::optional<bool>& out) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}
bool getTexts(const json& v, std::vector<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    out.clear();
    for (const auto& e : v) {
        std::string s;
        if (!getText(e, s)) return false;
        out.push_back(std::move(s));
    }
    return true;
}
bool getTextMap(const json& v, std::map<std::string, std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        std::string s;
        if (!getText(it.value(), s)) return false;
        out[it.key()] = std::move(s);
    }
    return true;
}
bool getFlagMap(const json& v, std::map<std::string, bool>& out) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        bool b = false;
        if (!getFlag(it.value(), b)) return false;
        out[it.key()] = b;
    }
    return true;
}
// Lists of records are kept as JSON for the endpoint that owns their type; they must be lists
// of objects.
bool getRecords(const json& v, json& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    for (const auto& e : v)
        if (!e.is_object() && !e.is_null()) return false;
    out = v;
    return true;
}

using Decoder = std::function<bool(const json&, ApiReq&)>;

const std::map<std::string, Decoder>& decoders() {
#define TEXT(key, field) {key, [](const json& v, ApiReq& r) { return getText(v, r.field); }}
#define INT(key, field) {key, [](const json& v, ApiReq& r) { return getInt(v, r.field); }}
#define FLAG(key, field) {key, [](const json& v, ApiReq& r) { return getFlag(v, r.field); }}
#define OPTFLAG(key, field) {key, [](const json& v, ApiReq& r) { return getOptFlag(v, r.field); }}
#define TEXTS(key, field) {key, [](const json& v, ApiReq& r) { return getTexts(v, r.field); }}
#define RECORDS(key, field) {key, [](const json& v, ApiReq& r) { return getRecords(v, r.field); }}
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
        {"extra", [](const json& v, ApiReq& r) { return getTextMap(v, r.Extra); }},
        RECORDS("fields", Fields),
        FLAG("on", On),
        TEXT("id", ID),
        TEXT("format", Format),
        OPTFLAG("helloUnlock", HelloUnlock),
        OPTFLAG("startWithWindows", StartWithWindows),
        TEXT("sort", Sort),
        OPTFLAG("themedCursor", ThemedCursor),
        OPTFLAG("siteIcons", SiteIcons),
        {"ui", [](const json& v, ApiReq& r) { return getFlagMap(v, r.UI); }},
        OPTFLAG("twoFAHints", TwoFAHints),
        OPTFLAG("browserFill", BrowserFill),
        {"language", [](const json& v, ApiReq& r) { return getOptText(v, r.Language); }},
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
    // Only the first JSON value counts; what follows it is not read.
    auto parsed = parseJSON<json>(body, false);
    if (!parsed) return std::nullopt;
    const json& doc = *parsed;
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

std::string jsonText(const ojson& value) {
    std::string raw = value.dump(-1, ' ', false, ojson::error_handler_t::replace);
    // These characters only ever stand inside strings, so escaping them everywhere is safe. Most
    // answers have none: they are sent as the writer made them.
    auto special = [](char c) { return c == '<' || c == '>' || c == '&'; };
    size_t n = 0;
    for (char c : raw) n += special(c);
    if (n == 0) {
        raw += '\n';
        return raw;
    }
    std::string out;
    out.reserve(raw.size() + 5 * n + 1);
    for (char c : raw) {
        if (!special(c)) out += c;
        else out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
    }
    out += '\n';
    return out;
}

crypto::SecretString jsonSecretText(const ojson& value) {
    crypto::SecretString raw;
    {
        nlohmann::detail::serializer<ojson> w(nlohmann::detail::output_adapter<char, crypto::SecretString>(raw), ' ',
                                              ojson::error_handler_t::replace);
        w.dump(value, false, false, 0);
    }
    auto special = [](char c) { return c == '<' || c == '>' || c == '&'; };
    size_t n = 0;
    for (char c : raw) n += special(c);
    crypto::SecretString out;
    out.reserve(raw.size() + 5 * n + 1);  // one allocation: no outgrown copy is left behind
    for (char c : raw) {
        if (!special(c)) out += c;
        else out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
    }
    out += '\n';
    return out;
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
