#pragma once
// The item endpoints: saving, the trash, the list and one item's detail, reading one field, the
// password history and versions, and the notes alone.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/frame.h"

namespace zarn {

// Requests that name one item.
struct ItemNameReq {
    std::string name;
    static constexpr auto keys() { return std::tuple{key("name", &ItemNameReq::name)}; }
};

// "save": creates, edits or renames (`originalName` set) an item; {"name": the stored name}.
struct SaveReq {
    std::string name;
    std::string originalName;
    std::string type;
    std::string username;
    std::string password;
    std::string url;
    std::string notes;
    std::map<std::string, std::string> extra;
    Records fields;
    std::vector<std::string> tags;
    std::string expires;
    static constexpr auto keys() {
        return std::tuple{key("name", &SaveReq::name),         key("originalName", &SaveReq::originalName),
                          key("type", &SaveReq::type),         key("username", &SaveReq::username),
                          key("password", &SaveReq::password), key("url", &SaveReq::url),
                          key("notes", &SaveReq::notes),       key("extra", &SaveReq::extra),
                          key("fields", &SaveReq::fields),     key("tags", &SaveReq::tags),
                          key("expires", &SaveReq::expires)};
    }
    ~SaveReq();  // wipes the password
};
Result<ojson> saveEndpoint(server& s, Vault& v, const SaveReq& r);

// "delete": moves the item into the trash; {"id": the trash record's}.
Result<ojson> deleteEndpoint(server& s, Vault& v, const ItemNameReq& r);

// Requests that name one trash record.
struct TrashIdReq {
    std::string id;
    static constexpr auto keys() { return std::tuple{key("id", &TrashIdReq::id)}; }
};
// "trash-list": {"trash": rows, newest first}.
Result<ojson> trashListEndpoint(server& s, Vault& v, const NoRequest& r);
// "trash-restore": {"name": the name it came back under}.
Result<ojson> trashRestoreEndpoint(server& s, Vault& v, const TrashIdReq& r);
// "trash-delete" and "trash-empty".
Result<ojson> trashDeleteEndpoint(server& s, Vault& v, const TrashIdReq& r);
Result<ojson> trashEmptyEndpoint(server& s, Vault& v, const NoRequest& r);

// "entries": the list rows, the trash's size and the number of due reminders.
Result<ojson> entriesEndpoint(server& s, Vault& v, const NoRequest& r);
// "item": one item's detail, secrets withheld.
Result<ojson> itemEndpoint(server& s, Vault& v, const ItemNameReq& r);

// Requests that name one field of one item by its field key.
struct ItemFieldReq {
    std::string name;
    std::string field;
    static constexpr auto keys() {
        return std::tuple{key("name", &ItemFieldReq::name), key("field", &ItemFieldReq::field)};
    }
};
// "reveal": {"value", "password"}, both the field's value.
Result<ojson> revealEndpoint(server& s, Vault& v, const ItemFieldReq& r);
// "copy": puts the field on the clipboard; a secret is cleared after the set time and marks the
// item used.
Result<ojson> copyEndpoint(server& s, Vault& v, const ItemFieldReq& r);

// "favorite".
struct FavoriteReq {
    std::string name;
    bool on = false;
    static constexpr auto keys() { return std::tuple{key("name", &FavoriteReq::name), key("on", &FavoriteReq::on)}; }
};
Result<ojson> favoriteEndpoint(server& s, Vault& v, const FavoriteReq& r);

// Requests that name one entry of an item's password history or versions.
struct ItemIndexReq {
    std::string name;
    int64_t index = 0;
    static constexpr auto keys() {
        return std::tuple{key("name", &ItemIndexReq::name), key("index", &ItemIndexReq::index)};
    }
};
// "history" and "restore-password": {"history": earlier passwords, newest first}.
Result<ojson> historyEndpoint(server& s, Vault& v, const ItemNameReq& r);
Result<ojson> restorePasswordEndpoint(server& s, Vault& v, const ItemIndexReq& r);
// "versions": {"versions": what each changed}; "restore-version": {"name": the item's name}.
Result<ojson> versionsEndpoint(server& s, Vault& v, const ItemNameReq& r);
Result<ojson> restoreVersionEndpoint(server& s, Vault& v, const ItemIndexReq& r);

// "set-notes": replaces the notes alone.
struct SetNotesReq {
    std::string name;
    std::string notes;
    static constexpr auto keys() {
        return std::tuple{key("name", &SetNotesReq::name), key("notes", &SetNotesReq::notes)};
    }
};
Result<ojson> setNotesEndpoint(server& s, Vault& v, const SetNotesReq& r);

}  // namespace zarn
