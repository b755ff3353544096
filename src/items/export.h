#pragma once
// Every item as a CSV spreadsheet, the unencrypted form of an export.
#include <map>
#include <string>
#include <vector>

#include "crypto/secret_bytes.h"
#include "items/item.h"

namespace zarn {

// The 29 column names of the CSV export, in order.
extern const std::vector<std::string> csvHeader;

// The whole CSV file: byte-order mark, header, one row per item by folded name.
crypto::SecretString exportCSV(const std::map<std::string, Entry>& items);

}  // namespace zarn
