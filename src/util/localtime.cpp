#include "util/localtime.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace zarn {

std::mutex& localTimeLock() {
    static std::mutex m;
    return m;
}

namespace {

// std::localtime is the one conversion both C libraries share; it is not thread-safe alone.
std::tm localParts(WallClock::time_point t, long* offsetSeconds = nullptr) {
    std::time_t secs = WallClock::to_time_t(t);
    std::lock_guard l(localTimeLock());
    std::tm local = *std::localtime(&secs);
    if (offsetSeconds) {
        std::tm utc = *std::gmtime(&secs);
        utc.tm_isdst = local.tm_isdst;
        *offsetSeconds = long(std::difftime(std::mktime(&local), std::mktime(&utc)));
    }
    return local;
}

std::string format(const char* fmt, const std::tm& tm) {
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
}

}  // namespace

std::string localTimeText(WallClock::time_point t) { return format("%Y-%m-%d %H:%M:%S", localParts(t)); }

std::string fileTimeText(WallClock::time_point t) { return format("%Y-%m-%d-%H%M%S", localParts(t)); }

std::string rfc3339Local(WallClock::time_point t) {
    long off = 0;
    std::tm tm = localParts(t, &off);
    std::string text = format("%Y-%m-%dT%H:%M:%S", tm);
    if (off == 0) return text + "Z";
    char sign = off < 0 ? '-' : '+';
    long a = off < 0 ? -off : off;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, a / 3600, (a % 3600) / 60);
    return text + buf;
}

// --- time texts ------------------------------------------------------------------------------

std::string localTimeText(std::time_t t) { return zarn::localTimeText(WallClock::from_time_t(t)); }

std::string now() { return localTimeText(std::time(nullptr)); }

std::optional<std::time_t> parseLocalTime(std::string_view s) {
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (s.size() != shape.size()) return std::nullopt;
    for (size_t i = 0; i < s.size(); ++i) {
        bool digit = s[i] >= '0' && s[i] <= '9';
        if (shape[i] == 'd' ? !digit : s[i] != shape[i]) return std::nullopt;
    }
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
        return v;
    };
    std::tm tm{};
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(5, 2) - 1;
    tm.tm_mday = num(8, 2);
    tm.tm_hour = num(11, 2);
    tm.tm_min = num(14, 2);
    tm.tm_sec = num(17, 2);
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return std::nullopt;
    std::lock_guard lock(localTimeLock());
    std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1)) return std::nullopt;
    return t;
}

}  // namespace zarn
