#pragma once
// What every endpoint shares: the JSON types, the answer writers, the error statuses and the
// vault accessor.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/server.h"
#include "crypto/secret_bytes.h"
#include "util/error.h"

namespace zarn {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// An empty object with room for `keys` members: filling it copies no member as it grows (a
// member's key is const, so a growing object copies its values, nested trees and all).
ojson objectWithRoom(size_t keys);

// Fills an object whose keys are known to differ: each member is appended, without the search
// through the members so far that `operator[]` makes to find a key already there.
class objectBuilder {
public:
    explicit objectBuilder(size_t keys) : obj_(objectWithRoom(keys)) {}
    template <class V>
    objectBuilder& add(const char* key, V&& value) {
        obj_.get_ref<ojson::object_t&>().emplace_back(key, ojson(std::forward<V>(value)));
        return *this;
    }
    ojson take() { return std::move(obj_); }

private:
    ojson obj_;
};

// JSON text with "<", ">" and "&" escaped and invalid UTF-8 replaced, plus one line end.
std::string jsonText(const ojson& value);
// The same text written straight into wiped storage, for answers that may carry secrets.
crypto::SecretString jsonSecretText(const ojson& value);

// The status an error is answered with: its kind's, 500 for a failure.
int httpStatus(const Error& e);

// The vault accessor: errLocked when locked; otherwise records activity and gives the vault.
Result<Vault*> unlocked(server& s);

// Whether the vault file's metadata can be read at all.
bool vaultExists(const server& s);

}  // namespace zarn
