#pragma once
// Paths travel through Zarn as UTF-8 text. std::filesystem reads a plain narrow string in the
// system's code page on Windows, so text and paths cross over only through these two.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace zarn {

std::filesystem::path pathOf(std::string_view utf8);
std::string utf8Of(const std::filesystem::path& p);

// The last value `make` gave for `key`, made again when the key changes. For paths that are a
// pure function of the key: the status answer asks for the same few on every call, and joining
// them costs more than checking the files. Each call site has its own slot. (Not thread_local:
// MinGW's thread-local objects with destructors can fail the process at exit.)
template <class Make>
auto remembered(const std::string& key, Make make) -> decltype(make()) {
    static std::mutex mu;
    static std::string lastKey;
    static decltype(make()) lastValue;
    static bool known = false;
    std::lock_guard lock(mu);
    if (!known || lastKey != key) {
        lastValue = make();
        lastKey = key;
        known = true;
    }
    return lastValue;
}

}  // namespace zarn
