#include <charconv>

#include "desktop/peer.h"

namespace zarn::desktop {

namespace {

constexpr int kListen = 0x0A;

bool hexField(std::string_view& line, uint32_t& out) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), out, 16);
    if (ec != std::errc()) return false;
    line.remove_prefix(size_t(end - line.data()));
    return true;
}

bool decField(std::string_view& line, uint32_t& out) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), out, 10);
    if (ec != std::errc()) return false;
    line.remove_prefix(size_t(end - line.data()));
    return true;
}

bool skip(std::string_view& line, char c) {
    if (line.empty() || line.front() != c) return false;
    line.remove_prefix(1);
    return true;
}

// "  3: 0100007F:BB83 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000 ..."
std::optional<TcpRow> parseRow(std::string_view line) {
    TcpRow r;
    uint32_t slot, port, x;
    if (!decField(line, slot) || !skip(line, ':')) return std::nullopt;
    if (!hexField(line, r.localAddr) || !skip(line, ':') || !hexField(line, port)) return std::nullopt;
    r.localPort = uint16_t(port);
    if (!hexField(line, r.remoteAddr) || !skip(line, ':') || !hexField(line, port)) return std::nullopt;
    r.remotePort = uint16_t(port);
    if (!hexField(line, x)) return std::nullopt;
    r.state = int(x);
    // tx_queue:rx_queue tr:tm->when retrnsmt, then the owner's uid
    if (!hexField(line, x) || !skip(line, ':') || !hexField(line, x)) return std::nullopt;
    if (!hexField(line, x) || !skip(line, ':') || !hexField(line, x)) return std::nullopt;
    if (!hexField(line, x) || !decField(line, r.uid)) return std::nullopt;
    return r;
}

}  // namespace

std::vector<TcpRow> parseTcpTable(std::string_view text) {
    std::vector<TcpRow> rows;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (auto r = parseRow(line)) rows.push_back(*r);  // the heading line does not parse
    }
    return rows;
}

std::optional<bool> sameOwnerAsListener(const std::vector<TcpRow>& rows, uint32_t ourAddr, uint16_t ourPort,
                                        uint32_t peerAddr, uint16_t peerPort) {
    const TcpRow* listener = nullptr;
    const TcpRow* client = nullptr;
    for (const auto& r : rows) {
        if (r.state == kListen && r.localAddr == ourAddr && r.localPort == ourPort) listener = &r;
        if (r.state != kListen && r.localAddr == peerAddr && r.localPort == peerPort && r.remoteAddr == ourAddr &&
            r.remotePort == ourPort)
            client = &r;
    }
    if (!listener || !client) return std::nullopt;
    return listener->uid == client->uid;
}

}  // namespace zarn::desktop
