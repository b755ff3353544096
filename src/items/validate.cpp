#include "items/validate.h"

#include <ctime>
#include <mutex>
#include <set>

#include "util/localtime.h"
#include "util/utf8.h"

namespace zarn {

namespace {

constexpr size_t kExtraMax = 20000;
constexpr size_t kFieldsMax = 50;
constexpr size_t kLabelMax = 100;
constexpr size_t kValueMax = 10000;
constexpr size_t kTagMax = 30;
constexpr size_t kTagsMax = 20;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the ASCII digits s[from, from+n).
int digits(std::string_view s, size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// The white space of the card-expiry patterns: tab, line feed, form feed, carriage return, blank.
bool patternSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

Result<cleanedItem> cleanItem(std::string_view type, const std::map<std::string, std::string>& extra,
                              const std::vector<Field>& fields) {
    cleanedItem out;
    out.type = type.empty() ? "login" : std::string(type);
    if (!itemTypes.contains(out.type)) return refuse(ErrKind::invalid, "Unknown item type");

    for (const auto& [key, value] : extra) {
        if (!allowedExtras.contains(key) || trimSpace(value).empty()) continue;
        if (codePoints(value) > kExtraMax) return refuse(ErrKind::invalid, "A field is too long");
        out.extra[key] = value;
    }
    for (const char* key : {"purchased", "issued", "docexpires"}) {
        auto it = out.extra.find(key);
        if (it == out.extra.end()) continue;
        auto date = cleanDate(it->second);
        if (!date) return std::unexpected(date.error());
        it->second = *date;
    }

    if (fields.size() > kFieldsMax) return refuse(ErrKind::invalid, "Too many custom fields (limit 50)");
    for (const Field& f : fields) {
        std::string label(trimSpace(f.label));
        if (label.empty() && f.value.empty()) continue;
        if (label.empty()) return refuse(ErrKind::invalid, "Every custom field needs a label");
        if (codePoints(label) > kLabelMax || codePoints(f.value) > kValueMax)
            return refuse(ErrKind::invalid, "A custom field is too long");
        out.fields.push_back({std::move(label), f.value, f.hidden});
    }
    return out;
}

bool hasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

Result<std::vector<std::string>> cleanTags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& raw : tags) {
        std::string_view t = trimSpace(raw);
        if (t.starts_with('#')) t = trimSpace(t.substr(1));
        if (t.empty() || !seen.insert(foldCase(t)).second) continue;
        if (codePoints(t) > kTagMax) return refuse(ErrKind::invalid, "Tags can be up to 30 characters");
        if (hasControl(t)) return refuse(ErrKind::invalid, "Tags cannot contain control characters.");
        out.emplace_back(t);
    }
    if (out.size() > kTagsMax) return refuse(ErrKind::invalid, "Up to 20 tags per item");
    return out;
}

Result<std::string> cleanDate(std::string_view text) {
    std::string_view t = trimSpace(text);
    if (t.empty()) return std::string();
    bool shaped = t.size() == 10 && t[4] == '-' && t[7] == '-' && allDigits(t.substr(0, 4)) &&
                  allDigits(t.substr(5, 2)) && allDigits(t.substr(8, 2));
    if (!shaped) return refuse(ErrKind::invalid, "Reminder date must look like 2027-05-31");
    int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
        return refuse(ErrKind::invalid, "That reminder date isn't a real date");
    return std::string(t);
}

std::optional<std::chrono::system_clock::time_point> cardExpiry(std::string_view text) {
    std::string_view t = trimSpace(text);
    int month = 0, year = 0;
    // Month, then year: "5/27", "05 / 2027".
    auto monthFirst = [&]() {
        size_t slash = t.find('/');
        if (slash == std::string_view::npos) return false;
        std::string_view m = t.substr(0, slash), y = t.substr(slash + 1);
        while (!m.empty() && patternSpace(m.back())) m.remove_suffix(1);
        while (!y.empty() && patternSpace(y.front())) y.remove_prefix(1);
        if (!allDigits(m) || m.size() > 2 || !allDigits(y) || (y.size() != 2 && y.size() != 4)) return false;
        month = digits(m, 0, m.size());
        year = digits(y, 0, y.size());
        return true;
    };
    // Year, then month: "2027-5".
    auto yearFirst = [&]() {
        if (t.size() < 6 || t.size() > 7 || t[4] != '-') return false;
        std::string_view y = t.substr(0, 4), m = t.substr(5);
        if (!allDigits(y) || !allDigits(m)) return false;
        year = digits(y, 0, 4);
        month = digits(m, 0, m.size());
        return true;
    };
    if (!monthFirst() && !yearFirst()) return std::nullopt;
    if (month < 1 || month > 12) return std::nullopt;
    if (year < 100) year += 2000;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;  // the zeroth day of the following month is the last day of this one
    tm.tm_mday = 0;
    tm.tm_isdst = -1;
    std::time_t at;
    {
        // mktime shares the C library's time-zone state with every other local-time call.
        std::lock_guard lock(localTimeLock());
        at = std::mktime(&tm);
    }
    if (at == std::time_t(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(at);
}

}  // namespace zarn
