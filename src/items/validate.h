#pragma once
// The validators every writer of items runs. Failures are user errors (status 400).
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/item.h"
#include "util/error.h"

namespace zarn {

// What cleanItem keeps: the type ("login" for an empty one), the extras with a known key and a
// non-blank value, and the custom fields that are not wholly empty. Empty containers mean absent.
struct cleanedItem {
    std::string type;
    std::map<std::string, std::string> extra;
    std::vector<Field> fields;
};

Result<cleanedItem> cleanItem(std::string_view type, const std::map<std::string, std::string>& extra,
                              const std::vector<Field>& fields);

// Trimmed tags without a leading "#", first spelling of each kept; empty when none remain.
Result<std::vector<std::string>> cleanTags(const std::vector<std::string>& tags);

// Whether a text holds a control character (U+0000 to U+001F, or U+007F): names and tags may not,
// since they are shown, sorted and exported as single lines.
bool hasControl(std::string_view text);

// A trimmed "YYYY-MM-DD" calendar date, or empty.
Result<std::string> cleanDate(std::string_view text);

// Local midnight of the last day of the month a card expiry names ("5/27", "05 / 2027",
// "2027-5"); nothing when the text is not a readable expiry.
std::optional<std::chrono::system_clock::time_point> cardExpiry(std::string_view text);

}  // namespace zarn
