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

}  // namespace zarn
