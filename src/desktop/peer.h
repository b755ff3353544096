#pragma once
// Who is on the other end of a loopback connection. The server serves only processes of the user
// Zarn runs as: any local user can reach a loopback port, and the launch token travels in a
// browser command line that other users can read.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zarn::desktop {

// True when the connected TCP socket `sock` (accepted on 127.0.0.1) was opened by a process of
// this user. Anything that cannot be established counts as another user.
bool peerIsSameUser(std::uintptr_t sock);

// One row of the Linux kernel's socket table (/proc/net/tcp). Addresses and ports as the kernel
// prints them: an address is the in_addr value read as a native number, a port is in host order.
struct TcpRow {
    uint32_t localAddr = 0;
    uint16_t localPort = 0;
    uint32_t remoteAddr = 0;
    uint16_t remotePort = 0;
    int state = 0;
    uint32_t uid = 0;
};
std::vector<TcpRow> parseTcpTable(std::string_view text);

// Whether the client end of the connection `peer` -> `ours` has the owner of the socket listening
// at `ours`; nothing when either row is missing. Ports in host order, addresses as in TcpRow.
std::optional<bool> sameOwnerAsListener(const std::vector<TcpRow>& rows, uint32_t ourAddr, uint16_t ourPort,
                                        uint32_t peerAddr, uint16_t peerPort);

}  // namespace zarn::desktop
