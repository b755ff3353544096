#pragma once
// Exporting every item as a CSV spreadsheet or as an encrypted copy of the vault file, after the
// master password and a save dialog.
#include <map>
#include <string>
#include <vector>

#include "api/api.h"
#include "crypto/secret_bytes.h"
#include "items/item.h"

namespace zarn {

// The 29 column names of the CSV export, in order.
extern const std::vector<std::string> csvHeader;

// The whole CSV file: byte-order mark, header, one row per item by folded name.
crypto::SecretString exportCSV(const std::map<std::string, Entry>& items);

// export.
std::vector<Endpoint> exportEndpoints();

}  // namespace zarn
