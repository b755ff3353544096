#include "api/http_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.h"

namespace zarn {

namespace {

using Clock = std::chrono::steady_clock;
namespace hd = httplib::detail;

constexpr auto kSlice = std::chrono::milliseconds(200);  // how soon a closed connection is noticed
constexpr auto kLinger = std::chrono::milliseconds(2000);
constexpr size_t kLingerBytes = size_t{64} * 1024 * 1024;

// Waits until `sock` is readable, `limit` passes or `stop` turns true; true when readable.
bool waitReadable(socket_t sock, Clock::time_point limit, const std::atomic<bool>& stop) {
    for (;;) {
        if (stop) return false;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(limit - Clock::now());
        if (left.count() <= 0) return false;
        auto slice = std::min<std::chrono::microseconds>(left, kSlice);
        auto r = hd::select_read(sock, time_t(slice.count() / 1000000), time_t(slice.count() % 1000000));
        if (r > 0) return true;
        if (r < 0) return false;
    }
}

}  // namespace

struct GuardedServer::Conn {
    explicit Conn(socket_t s) : sock(s) {}
    socket_t sock;
    std::atomic<bool> evicted{false};
    // Under the server's mutex: what the connection is doing, since when, and whether it has
    // been answered before.
    Phase phase = Phase::waiting;
    Clock::time_point since = Clock::now();
    bool answeredOnce = false;
    // Only the connection's own thread touches these.
    bool inHandler = false;
    bool bodyRead = false;
    bool closeAfter = false;
};

thread_local GuardedServer::Conn* GuardedServer::current_ = nullptr;
thread_local bool GuardedServer::refusing_ = false;

// Reads through one buffer for the life of the connection, so bytes of a request that follows
// are kept, and bounds each phase: the header by a deadline and a size, a body per read.
class GuardedServer::ConnStream final : public httplib::Stream {
public:
    ConnStream(Conn& c, const ConnectionLimits& limits, time_t writeSec, time_t writeUsec)
        : c_(c), limits_(limits), writeSec_(writeSec), writeUsec_(writeUsec), buf_(size_t{16} * 1024) {}

    // Waits for the first byte of the next request.
    bool awaitRequest() { return off_ < len_ || waitReadable(c_.sock, Clock::now() + limits_.keepAlive, c_.evicted); }
    void beginHeader() {
        header_ = true;
        headerBytes_ = 0;
        deadline_ = Clock::now() + limits_.headerDeadline;
    }
    void beginBody() { header_ = false; }

    bool is_readable() const override { return off_ < len_ || waitReadable(c_.sock, limit(), c_.evicted); }
    bool is_writable() const override {
        return !c_.evicted && hd::select_write(c_.sock, writeSec_, writeUsec_) > 0 && hd::is_socket_alive(c_.sock);
    }
    ssize_t read(char* ptr, size_t size) override {
        // The header is read a byte per call: take it straight from the buffer.
        if (size == 1 && off_ < len_) {
            if (header_ && ++headerBytes_ > limits_.maxHeaderBytes) return -1;
            *ptr = buf_[off_++];
            return 1;
        }
        if (off_ == len_) {
            ssize_t n = readNow();
            if (n == kWouldWait) {
                if (!waitReadable(c_.sock, limit(), c_.evicted)) return -1;
                n = hd::read_socket(c_.sock, buf_.data(), buf_.size(), CPPHTTPLIB_RECV_FLAGS);
            }
            if (n <= 0) return n;
            off_ = 0;
            len_ = size_t(n);
        }
        size_t n = std::min(size, len_ - off_);
        if (header_) {
            headerBytes_ += n;
            if (headerBytes_ > limits_.maxHeaderBytes) return -1;
        }
        std::memcpy(ptr, buf_.data() + off_, n);
        off_ += n;
        return ssize_t(n);
    }
    // A response's header block waits for the first bytes of its body and goes out with them in
    // one send: on loopback a send costs about as much as building a small answer. What is still
    // held when the request is done (an answer without a body) goes out then, in `flush`.
    ssize_t write(const char* ptr, size_t size) override {
        if (held_.empty()) {
            if (!holdable(std::string_view(ptr, size))) return sendSome(ptr, size);
            held_.assign(ptr, size);
            return ssize_t(size);
        }
        size_t take = std::min(size, kCombined > held_.size() ? kCombined - held_.size() : 0);
        held_.append(ptr, take);
        bool sent = flush();
        return sent ? ssize_t(take) : -1;
    }
    // Sends what is held; false when the connection failed.
    bool flush() {
        size_t off = 0;
        while (off < held_.size()) {
            ssize_t n = sendSome(held_.data() + off, held_.size() - off);
            if (n < 0) break;
            off += size_t(n);
        }
        bool sent = off == held_.size();
        crypto::wipe(held_.data(), held_.size());  // the body's start may be a secret
        held_.clear();
        return sent;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        hd::get_remote_ip_and_port(c_.sock, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        hd::get_local_ip_and_port(c_.sock, ip, port);
    }
    socket_t socket() const override { return c_.sock; }

private:
    static constexpr size_t kCombined = size_t{16} * 1024;
    // The header block of an answer whose body follows at once (a known length: event streams,
    // which are chunked and wait for their events, go out as they are written).
    static bool holdable(std::string_view text) {
        return text.size() <= size_t{8} * 1024 && text.starts_with("HTTP/1.") && text.ends_with("\r\n\r\n") &&
               text.find("\r\nContent-Length: ") != std::string_view::npos &&
               text.find("\r\nContent-Length: 0\r\n") == std::string_view::npos;
    }

    ssize_t sendSome(const char* ptr, size_t size) {
#ifndef _WIN32
        // An answer mostly fits the socket's buffer: it goes at once, and only a full buffer waits
        // (within the write time-out) for the peer. A peer that has gone fails the send itself.
        if (c_.evicted) return -1;
        ssize_t n = hd::send_socket(c_.sock, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
#endif
        if (!is_writable()) return -1;
        return hd::send_socket(c_.sock, ptr, size, CPPHTTPLIB_SEND_FLAGS);
    }

    Clock::time_point limit() const { return header_ ? deadline_ : Clock::now() + limits_.bodyReadTimeout; }

    static constexpr ssize_t kWouldWait = -2;
    // Reads what has arrived without waiting: a request's bytes are mostly there by the time they
    // are asked for, so the wait (and its poll) is only for when nothing is. kWouldWait otherwise.
    ssize_t readNow() {
#ifndef _WIN32
        if (c_.evicted || (header_ && Clock::now() >= deadline_)) return -1;  // the header's deadline holds
        ssize_t n = hd::read_socket(c_.sock, buf_.data(), buf_.size(), MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
#endif
        return kWouldWait;
    }

    Conn& c_;
    const ConnectionLimits& limits_;
    time_t writeSec_, writeUsec_;
    std::vector<char> buf_;
    size_t off_ = 0, len_ = 0;
    bool header_ = false;
    size_t headerBytes_ = 0;
    Clock::time_point deadline_{};
    crypto::SecretString held_;
};

GuardedServer::GuardedServer(ConnectionLimits limits, PeerCheck peerAllowed)
    : limits_(limits), peerAllowed_(std::move(peerAllowed)) {
    // Decides, just before an answer is written, whether the connection ends with it.
    set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        Conn* c = current_;
        if (!c) return;
        // Unread body bytes would otherwise be parsed as a request of their own.
        if (!c->inHandler || (!c->bodyRead && announcesBody(req)) || res.get_header_value("Connection") == "close")
            c->closeAfter = true;
        if (c->closeAfter) {
            res.headers.erase("Keep-Alive");
            res.headers.erase("Connection");
            res.set_header("Connection", "close");
        }
    });
}

void GuardedServer::markBodyRead() {
    if (current_) current_->bodyRead = true;
}

bool GuardedServer::announcesBody(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    if (!req.has_header("Content-Length")) return false;
    return req.get_header_value("Content-Length") != "0";
}

size_t GuardedServer::openConnections() {
    std::lock_guard l(mu_);
    return conns_.size();
}

void GuardedServer::closeAll() {
    std::lock_guard l(mu_);
    for (Conn* c : conns_) {
        c->evicted = true;
        hd::shutdown_socket(c->sock);
    }
}

void GuardedServer::enter(Conn& c, Phase p) {
    std::lock_guard l(mu_);
    if (c.phase == Phase::busy && p == Phase::waiting) c.answeredOnce = true;
    c.phase = p;
    c.since = Clock::now();
}

// Over the cap, the connection that waits longest without being in a handler closes first:
// those never answered before (a flood's sockets) ahead of the page's idle keep-alive ones.
void GuardedServer::admit(Conn& c) {
    std::lock_guard l(mu_);
    conns_.push_back(&c);
    auto live = size_t(std::count_if(conns_.begin(), conns_.end(), [](Conn* x) { return !x->evicted; }));
    while (live > limits_.maxConnections) {
        Conn* victim = nullptr;
        for (Conn* x : conns_) {
            if (x->evicted || x->phase == Phase::busy) continue;
            if (!victim ||
                std::make_pair(x->answeredOnce, x->since) < std::make_pair(victim->answeredOnce, victim->since))
                victim = x;
        }
        if (!victim) break;
        victim->evicted = true;
        hd::shutdown_socket(victim->sock);
        --live;
    }
}

void GuardedServer::leave(Conn& c) {
    std::lock_guard l(mu_);
    conns_.remove(&c);
}

bool GuardedServer::serve(Conn& c) {
    ConnStream strm(c, limits_, write_timeout_sec_, write_timeout_usec_);
    bool ret = true;
    while (svr_sock_ != INVALID_SOCKET && !c.evicted && strm.awaitRequest()) {
        enter(c, Phase::header);
        strm.beginHeader();
        c.inHandler = c.bodyRead = c.closeAfter = false;
        bool closed = false;
        ret = process_request(strm, false, closed, [&](httplib::Request& req) {
            // Nothing served needs byte ranges, and the library builds a many-range answer whole
            // in memory: every answer is the whole resource.
            req.ranges.clear();
            c.inHandler = true;
            enter(c, Phase::busy);
            strm.beginBody();
        });
        if (!strm.flush()) ret = false;
        if (!ret || closed || c.closeAfter) break;
        enter(c, Phase::waiting);
    }
    return ret;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    bool ret = false;
    if (!refusing_ && peerAllowed_ && peerAllowed_(sock)) {
        Conn c(sock);
        admit(c);
        current_ = &c;
        ret = serve(c);
        current_ = nullptr;
        bool linger = c.closeAfter && !c.evicted;
        leave(c);
        if (linger) {
            // Our answer goes out with a FIN; what the client still sends is read and dropped for a
            // moment, so that closing does not reset the connection before the answer is read.
            ::shutdown(sock, 1);  // SHUT_WR / SD_SEND
            std::atomic<bool> never{false};
            auto until = Clock::now() + kLinger;
            size_t dropped = 0;
            char scratch[4096];
            while (dropped < kLingerBytes && waitReadable(sock, until, never)) {
                ssize_t n = hd::read_socket(sock, scratch, sizeof scratch, 0);
                if (n <= 0) break;
                dropped += size_t(n);
            }
        }
    }
    hd::shutdown_socket(sock);
    hd::close_socket(sock);
    return ret;
}

}  // namespace zarn
