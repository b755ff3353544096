#pragma once
// cpp-httplib parses requests and writes answers; this server owns each connection around that:
// who may connect at all, how many connections stay open, how long a request may take to
// arrive, how large its header may be, and when a connection must close after its answer.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

#include <httplib.h>

namespace zarn {

struct ConnectionLimits {
    size_t maxConnections = 256;                       // beyond it, the longest-waiting idle one closes
    std::chrono::milliseconds headerDeadline{10000};   // for the whole request line and header
    std::chrono::milliseconds bodyReadTimeout{10000};  // per read of a body
    std::chrono::milliseconds keepAlive{30000};        // waiting for the next request
    size_t maxHeaderBytes = size_t{64} * 1024;
};

class GuardedServer : public httplib::Server {
public:
    // `peerAllowed` sees every accepted socket first; false closes it unanswered.
    using PeerCheck = std::function<bool(socket_t)>;
    GuardedServer(ConnectionLimits limits, PeerCheck peerAllowed);

    // Called on a handler's thread: the current request's body was read to its end.
    static void markBodyRead();
    // Whether the current request announced a body (Content-Length above 0, or chunked).
    static bool announcesBody(const httplib::Request& req);

    // While one is alive, connections served on this thread are closed unanswered (no thread
    // could be given to them).
    struct RefuseHere {
        RefuseHere() { refusing_ = true; }
        ~RefuseHere() { refusing_ = false; }
        RefuseHere(const RefuseHere&) = delete;
        RefuseHere& operator=(const RefuseHere&) = delete;
    };

    // Ends every open connection (the server is stopping).
    void closeAll();
    size_t openConnections();

private:
    struct Conn;
    class ConnStream;
    enum class Phase { waiting, header, busy };

    bool process_and_close_socket(socket_t sock) override;
    bool serve(Conn& c);
    void enter(Conn& c, Phase p);
    void admit(Conn& c);
    void leave(Conn& c);

    static thread_local Conn* current_;  // the connection this thread serves
    static thread_local bool refusing_;

    ConnectionLimits limits_;
    PeerCheck peerAllowed_;
    std::mutex mu_;
    std::list<Conn*> conns_;
};

}  // namespace zarn
