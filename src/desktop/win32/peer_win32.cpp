// The owner of a loopback peer: the TCP table names the process at the other end, and that
// process's token names its user. Under Wine a peer outside Wine has no Windows process; there
// the host's own socket table tells whether it has our listener's owner.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/peer.h"

namespace zarn::desktop {

namespace {

struct Endpoints {
    sockaddr_in ours{};
    sockaddr_in peer{};
};

std::optional<Endpoints> endpointsOf(SOCKET s) {
    Endpoints e;
    int n = sizeof e.ours;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&e.ours), &n) != 0 || e.ours.sin_family != AF_INET)
        return std::nullopt;
    n = sizeof e.peer;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&e.peer), &n) != 0 || e.peer.sin_family != AF_INET)
        return std::nullopt;
    return e;
}

// The process id owning the peer's end; 0 when the table has no such row.
DWORD owningPid(const Endpoints& e) {
    std::vector<char> buf(16 * 1024);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ULONG size = ULONG(buf.size());
        DWORD rc = GetExtendedTcpTable(buf.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (rc == ERROR_INSUFFICIENT_BUFFER) {
            buf.resize(size_t(size) + 4096);
            continue;
        }
        if (rc != NO_ERROR) return 0;
        auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buf.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& r = table->table[i];
            if (r.dwLocalAddr == e.peer.sin_addr.s_addr && u_short(r.dwLocalPort) == e.peer.sin_port &&
                r.dwRemoteAddr == e.ours.sin_addr.s_addr && u_short(r.dwRemotePort) == e.ours.sin_port)
                return r.dwOwningPid;
        }
        return 0;
    }
    return 0;
}

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<char> tokenUser(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<char> info(size);
    if (!GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) return {};
    return info;
}

bool runsAsUs(DWORD pid) {
    if (pid == GetCurrentProcessId()) return true;
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    static const std::vector<char> ours = tokenUser(GetCurrentProcess());
    std::vector<char> theirs = tokenUser(process.get());
    if (ours.empty() || theirs.empty()) return false;
    return EqualSid(reinterpret_cast<const TOKEN_USER*>(ours.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(theirs.data())->User.Sid) != FALSE;
}

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string readWhole(const wchar_t* path) {
    Handle f(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (f.get() == INVALID_HANDLE_VALUE) {
        (void)f.release();
        return {};
    }
    std::string text;
    char chunk[16384];
    DWORD got = 0;
    while (ReadFile(f.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    return text;
}

std::optional<bool> hostTableSaysSame(const Endpoints& e) {
    std::string text;
    for (const wchar_t* path : {L"\\\\?\\unix\\proc\\net\\tcp", L"Z:\\proc\\net\\tcp"}) {
        text = readWhole(path);
        if (!text.empty()) break;
    }
    if (text.empty()) return std::nullopt;
    return sameOwnerAsListener(parseTcpTable(text), e.ours.sin_addr.s_addr, ntohs(e.ours.sin_port),
                               e.peer.sin_addr.s_addr, ntohs(e.peer.sin_port));
}

}  // namespace

bool peerIsSameUser(std::uintptr_t sock) {
    auto e = endpointsOf(SOCKET(sock));
    if (!e) return false;
    // Under Wine every process is a host process, and the host's users are what keeps them
    // apart; its table is also far cheaper there than Wine's emulated one.
    static const bool wine = underWine();
    if (wine) {
        if (auto same = hostTableSaysSame(*e)) return *same;
    }
    DWORD pid = owningPid(*e);
    return pid != 0 && runsAsUs(pid);
}

}  // namespace zarn::desktop
