#pragma once
// An item's two histories: earlier passwords, and earlier states of everything but the password.
#include <cstdint>
#include <string>
#include <vector>

#include "items/item.h"
#include "util/clock.h"
#include "util/error.h"

namespace zarn {

constexpr size_t maxHistory = 10;
constexpr size_t maxVersions = 20;

// The state of an item under a name as versions record it: no password, no 2FA secret, no "at".
itemVersion snapshot(const std::string& name, const Entry& e);

// The keys that differ between two snapshots, the older first: "name", "username", "url",
// "notes", "x:" plus each differing extra key in byte order, "fields", "tags", "expires".
std::vector<std::string> changedKeys(const itemVersion& older, const itemVersion& newer);

// "label: value; label: value".
std::string fieldsText(const std::vector<Field>& fields);

// Records the old state in front of `next`'s versions when it differs from the new one.
void addVersion(Entry& next, const std::string& oldName, const std::string& newName, const Entry& old,
                const std::string& at);

// Puts a password that stopped being current in front of the history and keeps the newest ten.
void pushHistory(Entry& e, const std::string& password, const std::string& at);

// What each stored version changed, newest first, with old secret values withheld.
ojson versionViews(const std::string& name, const Entry& e);

class Vault;

// An item's earlier passwords, newest first.
ojson historyRows(const Entry& e);
// Makes the old password at `index` of the named item's history current again and saves; the item.
Result<const Entry*> restorePassword(Vault& v, const std::string& name, int64_t index, Clock& clock);
// Brings back the state the version at `index` recorded, its name too, and saves; the item's name.
Result<std::string> restoreVersion(Vault& v, const std::string& name, int64_t index, Clock& clock);

}  // namespace zarn
