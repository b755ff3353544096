#pragma once
// What every endpoint shares: the JSON types and answer writers, the error statuses and the vault
// accessor.
#include <string>

#include <nlohmann/json.hpp>

#include "api/server.h"
#include "crypto/secret_bytes.h"
#include "util/error.h"
#include "util/json_write.h"

namespace zarn {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// An answer's text (jsonText) written straight into wiped storage, for answers that may carry secrets.
crypto::SecretString jsonSecretText(const ojson& value);

// The status an error is answered with: its kind's, 500 for a failure.
int httpStatus(const Error& e);

// The vault accessor: errLocked when locked; otherwise records activity and gives the vault.
Result<Vault*> unlocked(server& s);

// Whether the vault file's metadata can be read at all.
bool vaultExists(const server& s);

}  // namespace zarn
