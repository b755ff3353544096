// One way to write each record, so the same item always gives the same bytes (sync digests
// compare them), and a tolerant reader: absent and null keys read as empty.
#include "items/item.h"
#include "util/base64.h"
#include "util/json_reader.h"

namespace zarn {

using json = nlohmann::json;

namespace {

// Reads `key` into `out` unless it is absent or null.
template <class J, class T>
void take(const J& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it != j.end() && !it->is_null()) it->get_to(out);
}

template <class J>
void takeBytes(const J& j, const char* key, std::vector<uint8_t>& out) {
    std::string text;
    take(j, key, text);
    auto bytes = base64Decode(text);
    if (!bytes) throw json::other_error::create(501, std::string("\"") + key + "\" is not valid Base64", &j);
    out = std::move(*bytes);
}

// A map of texts in which a null value reads as an empty text.
template <class J>
void takeTextMap(const J& j, const char* key, std::map<std::string, std::string>& out) {
    out.clear();
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_object()) throw json::type_error::create(302, std::string("\"") + key + "\" must be an object", &j);
    for (auto kv = it->begin(); kv != it->end(); ++kv)
        out[kv.key()] = kv.value().is_null() ? std::string() : kv.value().template get<std::string>();
}

template <class J>
void requireObject(const J& j, const char* what) {
    if (!j.is_object()) throw json::type_error::create(302, std::string(what) + " must be an object", &j);
}

template <class J>
void readField(const J& j, Field& f) {
    requireObject(j, "field");
    f = {};
    take(j, "label", f.label);
    take(j, "value", f.value);
    take(j, "hidden", f.hidden);
}

template <class J>
void readHistory(const J& j, PwHistory& h) {
    requireObject(j, "history entry");
    h = {};
    take(j, "password", h.password);
    take(j, "changedAt", h.changedAt);
}

template <class J>
void readAttachment(const J& j, Attachment& a) {
    requireObject(j, "file");
    a = {};
    take(j, "id", a.id);
    take(j, "name", a.name);
    take(j, "mime", a.mime);
    take(j, "size", a.size);
    take(j, "added", a.added);
    takeBytes(j, "data", a.data);
}

template <class J>
void readLook(const J& j, itemLook& l) {
    requireObject(j, "look");
    l = {};
    takeBytes(j, "png", l.png);
    take(j, "color", l.color);
}

template <class J>
void readVersion(const J& j, itemVersion& v) {
    requireObject(j, "version");
    v = {};
    take(j, "at", v.at);
    take(j, "name", v.name);
    take(j, "username", v.username);
    take(j, "url", v.url);
    take(j, "notes", v.notes);
    takeTextMap(j, "extra", v.extra);
    take(j, "fields", v.fields);
    take(j, "tags", v.tags);
    take(j, "expires", v.expires);
}

template <class J>
void readEntry(const J& j, Entry& e) {
    requireObject(j, "item");
    e = {};
    forEachField([&](const char* key, auto member, written, edited) {
        auto& v = e.*member;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
            takeTextMap(j, key, v);
        } else if constexpr (std::is_same_v<T, std::optional<itemLook>>) {
            if (auto it = j.find(key); it != j.end() && !it->is_null()) v = it->template get<itemLook>();
        } else {
            take(j, key, v);
        }
    });
}

template <class J>
void readTrashed(const J& j, Trashed& t) {
    requireObject(j, "trash entry");
    t = {};
    take(j, "id", t.id);
    take(j, "name", t.name);
    take(j, "entry", t.entry);
    take(j, "deletedAt", t.deletedAt);
}

void putIf(ojson& j, const char* key, const std::string& v) {
    if (!v.empty()) j[key] = v;
}

template <class T>
void putIf(ojson& j, const char* key, const std::vector<T>& v) {
    if (!v.empty()) j[key] = v;
}

void putIf(ojson& j, const char* key, const std::map<std::string, std::string>& m) {
    if (m.empty()) return;
    ojson& out = j[key] = ojson::object();
    for (const auto& [k, v] : m) out[k] = v;  // std::map order: byte order of the keys
}

}  // namespace

void to_json(ojson& j, const Field& f) {
    j = ojson::object();
    j["label"] = f.label;
    j["value"] = f.value;
    if (f.hidden) j["hidden"] = true;
}

void to_json(ojson& j, const PwHistory& h) {
    j = ojson::object();
    j["password"] = h.password;
    j["changedAt"] = h.changedAt;
}

void to_json(ojson& j, const Attachment& a) {
    j = ojson::object();
    j["id"] = a.id;
    j["name"] = a.name;
    j["mime"] = a.mime;
    j["size"] = a.size;
    j["added"] = a.added;
    j["data"] = base64Encode(a.data);
}

void to_json(ojson& j, const itemLook& l) {
    j = ojson::object();
    if (!l.png.empty()) j["png"] = base64Encode(l.png);
    putIf(j, "color", l.color);
}

void to_json(ojson& j, const itemVersion& v) {
    j = ojson::object();
    j["at"] = v.at;
    j["name"] = v.name;
    putIf(j, "username", v.username);
    putIf(j, "url", v.url);
    putIf(j, "notes", v.notes);
    putIf(j, "extra", v.extra);
    putIf(j, "fields", v.fields);
    putIf(j, "tags", v.tags);
    putIf(j, "expires", v.expires);
}

void to_json(ojson& j, const Entry& e) {
    j = ojson::object();
    forEachField([&](const char* key, auto member, written w, edited) {
        const auto& v = e.*member;
        if (w == written::ifSet && !isSet(v)) return;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::optional<itemLook>>) j[key] = *v;
        else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) putIf(j, key, v);
        else j[key] = v;
    });
}

void to_json(ojson& j, const Trashed& t) {
    j = ojson::object();
    j["id"] = t.id;
    j["name"] = t.name;
    j["entry"] = t.entry;
    j["deletedAt"] = t.deletedAt;
}

#define ZARN_ITEM_FROM_JSON(J) \
    void from_json(const J& j, Field& f) { readField(j, f); } \
    void from_json(const J& j, PwHistory& h) { readHistory(j, h); } \
    void from_json(const J& j, Attachment& a) { readAttachment(j, a); } \
    void from_json(const J& j, itemLook& l) { readLook(j, l); } \
    void from_json(const J& j, itemVersion& v) { readVersion(j, v); } \
    void from_json(const J& j, Entry& e) { readEntry(j, e); } \
    void from_json(const J& j, Trashed& t) { readTrashed(j, t); }
ZARN_ITEM_FROM_JSON(ojson)
ZARN_ITEM_FROM_JSON(json)
#undef ZARN_ITEM_FROM_JSON

// --- reading straight from text -------------------------------------------------------------

namespace {

using R = jsonReader;

void text(R& r, std::string& out) {
    if (r.null()) out.clear();
    else r.string(out);
}

void flag(R& r, bool& out) { out = r.null() ? false : r.boolean(); }

void bytes(R& r, const char* key, std::vector<uint8_t>& out, std::string& scratch) {
    if (r.null()) {
        out.clear();
        return;
    }
    if (!base64DecodeTo(r.stringView(scratch), out)) R::shape(std::string("\"") + key + "\" is not valid Base64");
}

void texts(R& r, std::vector<std::string>& out) {
    out.clear();
    if (r.null()) return;
    auto a = r.array("a list of texts");
    while (a.next()) r.string(out.emplace_back());
}

void textMap(R& r, const char* key, std::map<std::string, std::string>& out) {
    out.clear();
    if (r.null()) return;
    auto o = r.object((std::string("\"") + key + "\"").c_str());
    std::string_view k;
    while (o.next(k)) {
        std::string& v = out[std::string(k)];
        text(r, v);
    }
}

template <class T, class F>
void records(R& r, std::vector<T>& out, F read) {
    out.clear();
    if (r.null()) return;
    auto a = r.array("a list of records");
    while (a.next()) read(r, out.emplace_back());
}

void field(R& r, Field& f) {
    auto o = r.object("field");
    std::string_view k;
    while (o.next(k)) {
        if (k == "label") text(r, f.label);
        else if (k == "value") text(r, f.value);
        else if (k == "hidden") flag(r, f.hidden);
        else r.skip();
    }
}

void pastPassword(R& r, PwHistory& h) {
    auto o = r.object("history entry");
    std::string_view k;
    while (o.next(k)) {
        if (k == "password") text(r, h.password);
        else if (k == "changedAt") text(r, h.changedAt);
        else r.skip();
    }
}

void attachment(R& r, Attachment& a) {
    auto o = r.object("file");
    std::string_view k;
    std::string scratch;
    while (o.next(k)) {
        if (k == "id") text(r, a.id);
        else if (k == "name") text(r, a.name);
        else if (k == "mime") text(r, a.mime);
        else if (k == "size") a.size = r.null() ? 0 : r.integer();
        else if (k == "added") text(r, a.added);
        else if (k == "data") bytes(r, "data", a.data, scratch);
        else r.skip();
    }
}

void look(R& r, itemLook& l) {
    auto o = r.object("look");
    std::string_view k;
    std::string scratch;
    while (o.next(k)) {
        if (k == "png") bytes(r, "png", l.png, scratch);
        else if (k == "color") text(r, l.color);
        else r.skip();
    }
}

void version(R& r, itemVersion& v) {
    auto o = r.object("version");
    std::string_view k;
    while (o.next(k)) {
        if (k == "at") text(r, v.at);
        else if (k == "name") text(r, v.name);
        else if (k == "username") text(r, v.username);
        else if (k == "url") text(r, v.url);
        else if (k == "notes") text(r, v.notes);
        else if (k == "extra") textMap(r, "extra", v.extra);
        else if (k == "fields") records(r, v.fields, field);
        else if (k == "tags") texts(r, v.tags);
        else if (k == "expires") text(r, v.expires);
        else r.skip();
    }
}

void entry(R& r, Entry& e) {
    auto o = r.object("item");
    std::string_view k;
    while (o.next(k)) {
        bool known = false;
        forEachField([&](const char* key, auto member, written, edited) {
            if (known || k != key) return;
            known = true;
            auto& v = e.*member;
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) text(r, v);
            else if constexpr (std::is_same_v<T, bool>) flag(r, v);
            else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) textMap(r, key, v);
            else if constexpr (std::is_same_v<T, std::vector<std::string>>) texts(r, v);
            else if constexpr (std::is_same_v<T, std::vector<Field>>) records(r, v, field);
            else if constexpr (std::is_same_v<T, std::vector<PwHistory>>) records(r, v, pastPassword);
            else if constexpr (std::is_same_v<T, std::vector<Attachment>>) records(r, v, attachment);
            else if constexpr (std::is_same_v<T, std::vector<itemVersion>>) records(r, v, version);
            else if constexpr (std::is_same_v<T, std::optional<itemLook>>) {
                if (r.null()) v.reset();
                else look(r, v.emplace());
            } else static_assert(sizeof(T) == 0, "a field type the reader does not know");
        });
        if (!known) r.skip();
    }
}

}  // namespace

void readRecord(jsonReader& r, Entry& e) {
    e = {};
    entry(r, e);
}

void readRecord(jsonReader& r, Trashed& t) {
    t = {};
    auto o = r.object("trash entry");
    std::string_view k;
    while (o.next(k)) {
        if (k == "id") text(r, t.id);
        else if (k == "name") text(r, t.name);
        else if (k == "entry") {
            t.entry = {};
            if (!r.null()) entry(r, t.entry);
        } else if (k == "deletedAt") text(r, t.deletedAt);
        else r.skip();
    }
}

std::string storedJSON(const ojson& j) { return j.dump(-1, ' ', false, ojson::error_handler_t::replace); }

}  // namespace zarn
