#pragma once
// Writing items: create, edit and rename through one path, delete into the trash, and the trash.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "items/item.h"
#include "util/clock.h"
#include "util/error.h"

namespace zarn {

class Vault;

using json = nlohmann::json;

// An item as the editor or the browser describes it; `originalName` names the item it replaces
// (empty: a new item).
struct itemInput {
    std::string name;
    std::string originalName;
    std::string type;
    std::string username;
    std::string password;
    std::string url;
    std::string notes;
    std::map<std::string, std::string> extra;
    std::vector<Field> fields;
    std::vector<std::string> tags;
    std::string expires;

    ~itemInput();  // wipes the password
};

// Custom fields from a request's raw "fields" list; a value of the wrong type is a bad request.
Result<std::vector<Field>> decodeFields(const json& raw);

// Creates or replaces the item `in` describes and saves the vault; the stored name.
Result<std::string> saveItem(Vault& v, const itemInput& in, Clock& clock);

// Moves the item into the trash and saves; the trash record's identifier.
Result<std::string> trashItem(Vault& v, const std::string& name, Clock& clock);
// The trash's rows, newest first, with the whole days each has left at `now`.
ojson trashRows(const Vault& v, std::chrono::system_clock::time_point now);
// Puts a trashed item back under a free name and saves; that name.
Result<std::string> restoreTrashed(Vault& v, const std::string& id);
// Removes one trash record for good and saves.
Status deleteTrashed(Vault& v, const std::string& id);
// Removes every trash record and saves.
Status emptyTrash(Vault& v);

// Whole days a trash record has left before the purge: 30 when its time cannot be read.
int daysLeft(const std::string& deletedAt, std::chrono::system_clock::time_point now);

}  // namespace zarn
