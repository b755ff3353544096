// The stored form of items written straight to text: every save writes every item, so this
// path skips building a JSON tree. It writes the same bytes as `storedJSON(ojson(record))` for
// valid UTF-8; a byte that is not valid UTF-8 becomes U+FFFD.
#include "items/item.h"
#include "util/base64.h"
#include "util/json_write.h"

namespace zarn {

namespace {

// Every byte that is not UTF-8 becomes U+FFFD on its own, as stored items always had it.
constexpr jsonStyle kStored{.replaceEachBadByte = true};

template <class S>
class Writer {
public:
    explicit Writer(S& out) : out_(out) {}

    void text(std::string_view s) { appendJSONString(out_, s, kStored); }

    // A key with the comma before it when it is not the first, as one append.
    void key(std::string_view k) {
        char buf[48];
        size_t n = 0;
        if (!first_) buf[n++] = ',';
        first_ = false;
        buf[n++] = '"';
        k.copy(buf + n, k.size());
        n += k.size();
        buf[n++] = '"';
        buf[n++] = ':';
        out_.append(buf, n);
    }
    void open(char c) {
        out_.append(1, c);
        first_ = true;
    }
    void close(char c) {
        out_.append(1, c);
        first_ = false;
    }
    void item() {
        if (!first_) out_.append(1, ',');
        first_ = false;
    }

    void put(const char* k, std::string_view v) { key(k), text(v); }
    void putIf(const char* k, std::string_view v) {
        if (!v.empty()) put(k, v);
    }
    void putFlagIf(const char* k, bool v) {
        if (v) key(k), out_.append("true");
    }
    void putInt(const char* k, int64_t v) {
        key(k);
        appendJSONNumber(out_, v);
    }
    void putBytes(const char* k, const std::vector<uint8_t>& b) {
        std::string encoded = base64Encode(b);
        put(k, encoded);
        crypto::wipe(encoded.data(), encoded.size());  // an attachment's bytes, only re-encoded
    }
    void putMapIf(const char* k, const std::map<std::string, std::string>& m) {
        if (m.empty()) return;
        key(k);
        open('{');
        for (const auto& [mk, mv] : m) {
            item();
            text(mk);
            out_.append(1, ':');
            text(mv);
        }
        close('}');
    }
    template <class T>
    void putListIf(const char* k, const std::vector<T>& list) {
        if (!list.empty()) putList(k, list);
    }
    template <class T>
    void putList(const char* k, const std::vector<T>& list) {
        key(k);
        list_(list);
    }
    template <class T>
    void list_(const std::vector<T>& list) {
        open('[');
        for (const T& x : list) {
            item();
            write(x);
        }
        close(']');
    }

    void write(const std::string& s) { text(s); }

    void write(const Field& f) {
        open('{');
        put("label", f.label);
        put("value", f.value);
        putFlagIf("hidden", f.hidden);
        close('}');
    }

    void write(const PwHistory& h) {
        open('{');
        put("password", h.password);
        put("changedAt", h.changedAt);
        close('}');
    }

    void write(const Attachment& a) {
        open('{');
        put("id", a.id);
        put("name", a.name);
        put("mime", a.mime);
        putInt("size", a.size);
        put("added", a.added);
        putBytes("data", a.data);
        close('}');
    }

    void write(const itemLook& l) {
        open('{');
        if (!l.png.empty()) putBytes("png", l.png);
        putIf("color", l.color);
        close('}');
    }

    void write(const itemVersion& v) {
        open('{');
        put("at", v.at);
        put("name", v.name);
        putIf("username", v.username);
        putIf("url", v.url);
        putIf("notes", v.notes);
        putMapIf("extra", v.extra);
        putListIf("fields", v.fields);
        putListIf("tags", v.tags);
        putIf("expires", v.expires);
        close('}');
    }

    void write(const Entry& e) {
        open('{');
        forEachField([&](const char* k, auto member, written w, edited) {
            const auto& v = e.*member;
            if (w == written::ifSet && !isSet(v)) return;
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) put(k, v);
            else if constexpr (std::is_same_v<T, bool>) putFlagIf(k, v);
            else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) putMapIf(k, v);
            else if constexpr (std::is_same_v<T, std::optional<itemLook>>) key(k), write(*v);
            else putList(k, v);
        });
        close('}');
    }

    void write(const Trashed& t) {
        open('{');
        put("id", t.id);
        put("name", t.name);
        key("entry");
        write(t.entry);
        put("deletedAt", t.deletedAt);
        close('}');
    }

private:
    S& out_;
    bool first_ = true;
};

}  // namespace

void appendStored(std::string& out, const Entry& e) { Writer(out).write(e); }
void appendStored(crypto::SecretString& out, const Entry& e) { Writer(out).write(e); }
void appendStored(std::string& out, const Trashed& t) { Writer(out).write(t); }
void appendStored(crypto::SecretString& out, const Trashed& t) { Writer(out).write(t); }
void appendStoredText(std::string& out, std::string_view s) { Writer(out).text(s); }
void appendStoredText(crypto::SecretString& out, std::string_view s) { Writer(out).text(s); }

}  // namespace zarn
