// The peer check on a real loopback connection, and the reading of Linux's socket table.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "desktop/desktop.h"
#include "desktop/peer.h"

using namespace zarn::desktop;

namespace {

#ifdef _WIN32
using Sock = SOCKET;
void closeSock(Sock s) { closesocket(s); }
#else
using Sock = int;
void closeSock(Sock s) { ::close(s); }
#endif

struct Listener {
    Sock fd;
    sockaddr_in addr{};
    Listener() {
        platformStartup();
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 4);
        socklen_t n = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &n);
    }
    ~Listener() { closeSock(fd); }
    Sock connectTo() const {
        Sock c = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(c, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        return c;
    }
};

}  // namespace

TEST(PeerCheck, AConnectionFromThisProcessIsOurs) {
    Listener l;
    Sock client = l.connectTo();
    Sock served = ::accept(l.fd, nullptr, nullptr);
    EXPECT_TRUE(peerIsSameUser(std::uintptr_t(served)));
    closeSock(served);
    closeSock(client);
}

TEST(PeerCheck, ASocketThatIsNotConnectedIsNotOurs) {
    Listener l;
    EXPECT_FALSE(peerIsSameUser(std::uintptr_t(l.fd)));
}

#ifndef _WIN32
TEST(PeerCheck, AConnectionFromAnotherUserIsNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    Listener l;
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        Sock c = l.connectTo();
        char b;
        (void)!::read(c, &b, 1);  // until the parent closes
        ::_exit(0);
    }
    Sock served = ::accept(l.fd, nullptr, nullptr);
    EXPECT_FALSE(peerIsSameUser(std::uintptr_t(served)));
    closeSock(served);
    int st = 0;
    ::waitpid(child, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
}
#endif

TEST(TcpTable, TheListenerAndTheClientRowDecide) {
    const char* text =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0 100 0 0 10 0\n"
        "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0 20 4 30 10 -1\n"
        "   2: 0100007F:C351 0100007F:1F90 01 00000000:00000000 00:00000000 00000000    65534      0 333 1 0 20 4 30 10 -1\n"
        "   3: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 444 1 0 20 4 30 10 -1\n";
    auto rows = parseTcpTable(text);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].uid, 65534u);
    EXPECT_EQ(rows[1].localPort, 0xC350);
    const uint32_t lo = 0x0100007F;
    EXPECT_EQ(sameOwnerAsListener(rows, lo, 0x1F90, lo, 0xC350), std::optional<bool>(true));
    EXPECT_EQ(sameOwnerAsListener(rows, lo, 0x1F90, lo, 0xC351), std::optional<bool>(false));
    EXPECT_EQ(sameOwnerAsListener(rows, lo, 0x1F90, lo, 0xC352), std::nullopt);  // no such client
    EXPECT_EQ(sameOwnerAsListener(rows, lo, 0x1F91, lo, 0xC350), std::nullopt);  // no such listener
    EXPECT_TRUE(parseTcpTable("garbage\n1: zz").empty());
}
