#pragma once
// Paths travel through Zarn as UTF-8 text. std::filesystem reads a plain narrow string in the
// system's code page on Windows, so text and paths cross over only through these two.
#include <filesystem>
#include <string>
#include <string_view>

namespace zarn {

std::filesystem::path pathOf(std::string_view utf8);
std::string utf8Of(const std::filesystem::path& p);

// The last value `make` gave for `key` on this thread, made again when the key changes. For
// paths that are a pure function of the key: the status answer asks for the same few on every
// call, and joining them costs more than checking the files. Each call site has its own slot;
// the reference stays valid until that site is asked again on the same thread.
template <class Make>
const auto& remembered(const std::string& key, Make make) {
    struct slot {
        std::string key;
        decltype(make()) value;
        bool known = false;
    };
    thread_local slot last;
    if (!last.known || last.key != key) {
        last.value = make();
        last.key = key;
        last.known = true;
    }
    return last.value;
}

}  // namespace zarn
