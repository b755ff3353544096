// The owner of a loopback peer, from the kernel: one sock_diag lookup of the peer's own socket,
// or the socket table in /proc/net/tcp when netlink is not available.
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "desktop/peer.h"

namespace zarn::desktop {

namespace {

struct Endpoints {
    sockaddr_in ours{};
    sockaddr_in peer{};
};

std::optional<Endpoints> endpointsOf(int fd) {
    Endpoints e;
    socklen_t n = sizeof e.ours;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&e.ours), &n) != 0 || e.ours.sin_family != AF_INET)
        return std::nullopt;
    n = sizeof e.peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&e.peer), &n) != 0 || e.peer.sin_family != AF_INET)
        return std::nullopt;
    return e;
}

// The uid owning the peer's socket (source = the peer, destination = us), asked of the kernel.
std::optional<uid_t> diagOwner(const Endpoints& e) {
    int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return std::nullopt;
    struct {
        nlmsghdr hdr;
        inet_diag_req_v2 req;
    } msg{};
    msg.hdr.nlmsg_len = sizeof msg;
    msg.hdr.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.hdr.nlmsg_flags = NLM_F_REQUEST;
    msg.req.sdiag_family = AF_INET;
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = ~0u;
    msg.req.id.idiag_sport = e.peer.sin_port;
    msg.req.id.idiag_dport = e.ours.sin_port;
    msg.req.id.idiag_src[0] = e.peer.sin_addr.s_addr;
    msg.req.id.idiag_dst[0] = e.ours.sin_addr.s_addr;
    msg.req.id.idiag_cookie[0] = msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> uid;
    if (::sendto(nl, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == ssize_t(sizeof msg)) {
        alignas(nlmsghdr) char buf[8192];
        ssize_t n = ::recv(nl, buf, sizeof buf, 0);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); n > 0 && NLMSG_OK(h, size_t(n)); h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) break;  // NLMSG_ERROR: no such socket or no diag
            auto* m = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
            if (m->id.idiag_sport == e.peer.sin_port && m->id.idiag_dport == e.ours.sin_port) {
                uid = m->idiag_uid;
                break;
            }
        }
    }
    ::close(nl);
    return uid;
}

std::optional<bool> tableSaysSame(const Endpoints& e) {
    std::ifstream in("/proc/net/tcp");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return sameOwnerAsListener(parseTcpTable(text.str()), e.ours.sin_addr.s_addr, ntohs(e.ours.sin_port),
                               e.peer.sin_addr.s_addr, ntohs(e.peer.sin_port));
}

}  // namespace

bool peerIsSameUser(std::uintptr_t sock) {
    auto e = endpointsOf(int(sock));
    if (!e) return false;
    if (auto uid = diagOwner(*e)) return *uid == ::geteuid();
    return tableSaysSame(*e).value_or(false);
}

}  // namespace zarn::desktop
