#include <charconv>
#include <cstdio>

#include "desktop/files.h"
#include "desktop/temp_writer_os.h"

namespace zarn {

namespace {

// 32-bit FNV-1a: enough to tell the PCs of one sync folder apart; it hides no secret.
std::string pcTag() {
    uint32_t h = 2166136261u;
    for (unsigned char c : desktop::os::pcName()) h = (h ^ c) * 16777619u;
    char out[9];
    std::snprintf(out, sizeof out, "%08x", h);
    return out;
}

bool number(std::string_view s, uint64_t& out) {
    if (s.empty() || s.size() > 20) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::string tempWriter() {
    static const std::string pc = pcTag();
    uint64_t pid = desktop::os::selfPid();  // asked each time: a forked child is a writer of its own
    return pc + "-" + std::to_string(pid) + "-" + std::to_string(desktop::os::processStart(pid).value_or(0));
}

writerState tempWriterState(std::string_view writer) {
    size_t a = writer.find('-'), b = a == std::string_view::npos ? a : writer.find('-', a + 1);
    if (b == std::string_view::npos || a != 8) return writerState::unknown;
    uint64_t pid = 0, start = 0;
    if (!number(writer.substr(a + 1, b - a - 1), pid) || !number(writer.substr(b + 1), start))
        return writerState::unknown;
    if (writer.substr(0, 8) != std::string_view(tempWriter()).substr(0, 8)) return writerState::unknown;
    auto running = desktop::os::processStart(pid);
    return running && *running == start ? writerState::alive : writerState::dead;
}

}  // namespace zarn
