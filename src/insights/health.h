#pragma once
// The health report: strength, reuse, age and breach counts of checkable passwords, due
// reminders and groups of items that look like duplicates. Computed on request, never stored.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "insights/breach.h"
#include "items/item.h"

namespace zarn {

class Vault;

// A due reminder of an item.
struct reminder {
    std::string name;
    std::string type;
    std::string kind;  // "card", "document" or "date"
    std::string date;  // YYYY-MM-DD
    int64_t days = 0;  // from today; negative when past
};
void to_json(ojson& j, const reminder& r);

// 40 upper-case hex digits of the SHA-1 of the text; empty when the digest fails.
std::string sha1Hex(std::string_view text);

// Whole days since the first readable of "pwChanged", "updated" and "created"; 0 when none reads.
int64_t ageDays(const Entry& e, std::chrono::system_clock::time_point now);

// Calendar days from today (local) to a local date; negative for the past.
int64_t daysUntil(std::chrono::year_month_day date, std::chrono::system_clock::time_point now);

// The due reminders of every item, sorted by days, fewest first.
std::vector<reminder> reminders(const Vault& v, std::chrono::system_clock::time_point now);

// The host of a website address, lower case, without port and one leading "www."; empty when
// the text names none.
std::string siteKey(std::string_view url);

// Groups of items that look like the same thing: same site and user, same name but for a
// numbered suffix, or the same card number. Each a list of dupItem rows.
ojson duplicates(const Vault& v);

// The whole report of the open vault at `now`, with the breach counts found so far.
ojson healthReport(const Vault& v, const BreachState& breach, std::chrono::system_clock::time_point now);

}  // namespace zarn
