#pragma once
// The item records kept in the vault, their JSON form and the sets of types and extra keys.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/secret_bytes.h"
#include "util/error.h"

namespace zarn {

using ojson = nlohmann::ordered_json;

// A custom field of an item; a hidden value is a secret.
struct Field {
    std::string label;
    std::string value;
    bool hidden = false;
    bool operator==(const Field&) const = default;
};

// An earlier password and when it stopped being the current one.
struct PwHistory {
    std::string password;
    std::string changedAt;
    bool operator==(const PwHistory&) const = default;
};

// An attached file; `data` holds its bytes.
struct Attachment {
    std::string id;  // 16 lower-case hex digits
    std::string name;
    std::string mime;
    int64_t size = 0;
    std::string added;
    std::vector<uint8_t> data;
    bool operator==(const Attachment&) const = default;
};

// An item's own picture (PNG bytes) or colour ("#RRGGBB"), never both.
struct itemLook {
    std::vector<uint8_t> png;
    std::string color;
    bool operator==(const itemLook&) const = default;
};

// An earlier state of an item; never holds the password.
struct itemVersion {
    std::string at;
    std::string name;
    std::string username;
    std::string url;
    std::string notes;
    std::map<std::string, std::string> extra;
    std::vector<Field> fields;
    std::vector<std::string> tags;
    std::string expires;
    bool operator==(const itemVersion&) const = default;
};

// One item. Its name is the key it is stored under, not a field.
struct Entry {
    std::string type;  // empty for a login
    std::string username;
    std::string password;
    std::string url;
    std::string notes;
    std::map<std::string, std::string> extra;
    std::vector<Field> fields;
    bool favorite = false;
    std::string lastUsed;
    std::string pwChanged;
    std::vector<PwHistory> history;  // newest first
    std::vector<std::string> tags;
    std::string expires;
    std::vector<Attachment> files;
    std::optional<itemLook> look;
    std::vector<itemVersion> versions;  // newest first
    std::string created;
    std::string updated;
    // Identity and version stamp for merging copies of the vault: the id survives renames, the
    // stamp orders edits (see vault/merge.h). Both are set when the vault is saved.
    std::string id;
    std::string stamp;
    // (Stored fields are listed, in order, in forEachField below.)

    // The item type, "login" when none is stored.
    std::string kind() const;
    // Whether the item takes part in strength, reuse, age and breach checks.
    bool hasCheckablePassword() const;

    bool operator==(const Entry&) const = default;
};

// Whether a field is written when it is empty (or false, or absent).
enum class written { always, ifSet };
// Whether the editor's save sets the field; the others are kept from the item being edited.
enum class edited { yes, no };

// Every stored field of an item, in the order it is written. Reading, writing, wiping and keeping
// an item's fields all go through this one list, so a new field is one line here (and its member).
template <class Visit>
constexpr void forEachField(Visit&& visit) {
    visit("type", &Entry::type, written::ifSet, edited::yes);
    visit("username", &Entry::username, written::always, edited::yes);
    visit("password", &Entry::password, written::always, edited::yes);
    visit("url", &Entry::url, written::always, edited::yes);
    visit("notes", &Entry::notes, written::always, edited::yes);
    visit("extra", &Entry::extra, written::ifSet, edited::yes);
    visit("fields", &Entry::fields, written::ifSet, edited::yes);
    visit("favorite", &Entry::favorite, written::ifSet, edited::no);
    visit("lastUsed", &Entry::lastUsed, written::ifSet, edited::no);
    visit("pwChanged", &Entry::pwChanged, written::ifSet, edited::no);
    visit("history", &Entry::history, written::ifSet, edited::no);
    visit("tags", &Entry::tags, written::ifSet, edited::yes);
    visit("expires", &Entry::expires, written::ifSet, edited::yes);
    visit("files", &Entry::files, written::ifSet, edited::no);
    visit("look", &Entry::look, written::ifSet, edited::no);
    visit("versions", &Entry::versions, written::ifSet, edited::no);
    visit("created", &Entry::created, written::always, edited::no);
    visit("updated", &Entry::updated, written::always, edited::yes);
    visit("id", &Entry::id, written::ifSet, edited::no);
    visit("stamp", &Entry::stamp, written::ifSet, edited::no);
}

// Whether a field's value counts as set: not empty, true, present.
template <class T>
bool isSet(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return v;
    else if constexpr (requires { v.has_value(); }) return v.has_value();
    else return !v.empty();
}

// Copies the fields the editor does not set from the item being edited.
inline void keepUnedited(Entry& next, const Entry& old) {
    forEachField([&](const char*, auto member, written, edited e) {
        if (e == edited::no) next.*member = old.*member;
    });
}

// A deleted item.
struct Trashed {
    std::string id;  // 12 lower-case hex digits
    std::string name;
    Entry entry;
    std::string deletedAt;
    bool operator==(const Trashed&) const = default;
};

// Overwrites every text and byte an item holds, in place, before its memory is given back.
void wipeEntry(Entry& e);

// `bytes` random bytes as lower-case hex: 8 for attachment ids, 6 for trash ids.
Result<std::string> randHex(size_t bytes);

// The nine item types.
extern const std::set<std::string, std::less<>> itemTypes;
// The extra keys an item may carry, and those among them whose values are secrets.
extern const std::set<std::string, std::less<>> allowedExtras;
extern const std::set<std::string, std::less<>> secretExtras;

// JSON: record keys in a fixed order, empty optional keys left out, map keys sorted, byte fields
// as padded Base64. Reading accepts absent and null keys as empty and throws
// nlohmann::json::exception on wrong types.
void to_json(ojson& j, const Field& f);
void to_json(ojson& j, const PwHistory& h);
void to_json(ojson& j, const Attachment& a);
void to_json(ojson& j, const itemLook& l);
void to_json(ojson& j, const itemVersion& v);
void to_json(ojson& j, const Entry& e);
void to_json(ojson& j, const Trashed& t);

// Reading works from either JSON flavour; the stored order only matters when writing.
#define ZARN_ITEM_FROM_JSON(J) \
    void from_json(const J& j, Field& f); \
    void from_json(const J& j, PwHistory& h); \
    void from_json(const J& j, Attachment& a); \
    void from_json(const J& j, itemLook& l); \
    void from_json(const J& j, itemVersion& v); \
    void from_json(const J& j, Entry& e); \
    void from_json(const J& j, Trashed& t);
ZARN_ITEM_FROM_JSON(ojson)
ZARN_ITEM_FROM_JSON(nlohmann::json)
#undef ZARN_ITEM_FROM_JSON

class jsonReader;
// The same records read straight from JSON text, as whole vaults are read: the same keys, the
// same tolerance of absent and null keys, a later duplicate key winning. Throws
// jsonReader::failure (shapeError for a wrong type).
void readRecord(jsonReader& r, Entry& e);
void readRecord(jsonReader& r, Trashed& t);

// The compact JSON text of a value exactly as it is stored; text that is not valid UTF-8 has
// its bad bytes replaced, so this never throws.
std::string storedJSON(const ojson& j);

// Appends the stored text of a record, the bytes written inside the vault payload and hashed
// for sync, without building a JSON tree. Equal to storedJSON(ojson(record)) for valid UTF-8;
// a byte that is not valid UTF-8 is written as U+FFFD.
void appendStored(std::string& out, const Entry& e);
void appendStored(crypto::SecretString& out, const Entry& e);
void appendStored(std::string& out, const Trashed& t);
void appendStored(crypto::SecretString& out, const Trashed& t);
// Appends a text as a JSON string in the same way.
void appendStoredText(std::string& out, std::string_view s);
void appendStoredText(crypto::SecretString& out, std::string_view s);

}  // namespace zarn
