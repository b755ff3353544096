#include "api/routes_raw.h"

#include <thread>

#include "api/lifecycle.h"

namespace zarn {

namespace {

constexpr auto kSlice = std::chrono::milliseconds(250);
constexpr auto kKeepAlive = std::chrono::seconds(20);

void events(server& s, const httplib::Request& req, const std::string&, httplib::Response& res) {
    if (req.method != "GET" || !authed(s, req)) {
        res.status = 403;
        res.set_content("forbidden", "text/plain; charset=utf-8");
        return;
    }
    auto ch = std::make_shared<EventChannel>(8);
    {
        std::lock_guard l(s.mu);
        s.clients.insert(ch);
        s.lastPing = s.now();
        s.byeAt = {};
    }
    struct StreamState {
        bool greeted = false;
        MonoTime lastKeepAlive;
    };
    auto state = std::make_shared<StreamState>();
    state->lastKeepAlive = s.now();
    res.set_chunked_content_provider(
        "text/event-stream",
        [&s, ch, state](size_t, httplib::DataSink& sink) {
            auto send = [&](const std::string& text) { return sink.write(text.data(), text.size()); };
            if (!state->greeted) {
                state->greeted = true;
                return send(": hello\n\n");
            }
            // Short slices let a closed page or the end of the process be noticed within a second.
            for (;;) {
                if (s.done.closed() || !sink.is_writable()) return false;
                if (auto text = ch->take(kSlice)) return send("data: " + *text + "\n\n");
                if (s.now() - state->lastKeepAlive >= kKeepAlive) {
                    state->lastKeepAlive = s.now();
                    return send(": keepalive\n\n");
                }
            }
        },
        [&s, ch](bool) {
            std::lock_guard l(s.mu);
            s.clients.erase(ch);
        });
}

void bye(server& s, const httplib::Request& req, const std::string&, httplib::Response& res) {
    if (req.method == "POST" && authed(s, req)) {
        std::lock_guard l(s.mu);
        s.byeAt = s.now();
    }
    res.status = 204;
}

}  // namespace

std::map<std::string, RawRoute> coreRawRoutes() { return {{"/api/events", events}, {"/api/bye", bye}}; }

}  // namespace zarn
