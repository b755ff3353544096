#include "api/web.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <thread>

#include <httplib.h>

#include "api/api.h"
#include "api/frame.h"
#include "api/http_server.h"
#include "api/routes_raw.h"
#include "desktop/peer.h"
#include "util/hex.h"
#include "crypto/json_wipe.h"
#include "util/memory.h"
#include "util/tasks.h"

namespace zarn {

namespace {

constexpr size_t kMaxBody = size_t{16} * 1024 * 1024;

const char* kCSP =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
    "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Connection threads at most; the page needs a handful, so only a flood ever meets the bound.
constexpr int kMaxConnectionThreads = 512;

// Every connection gets a thread of its own: event streams hold theirs open. Past the bound, or
// when the system cannot make a thread, the connection is closed on the spot and the process
// stays up.
class ThreadPerConnection final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        auto st = state_;
        bool room;
        {
            std::lock_guard l(st->m);
            room = st->active < kMaxConnectionThreads;
            if (room) ++st->active;
        }
        auto run = [st, fn] {
            fn();
            std::lock_guard l(st->m);
            --st->active;
            st->cv.notify_all();
        };
        if (room && tryStartTask(run)) return;
        if (room) {
            std::lock_guard l(st->m);
            --st->active;
            st->cv.notify_all();
        }
        GuardedServer::RefuseHere refuse;
        fn();  // closes the socket unanswered, on this thread
    }
    void shutdown() override {
        std::unique_lock l(state_->m);
        state_->cv.wait_for(l, std::chrono::seconds(1), [&] { return state_->active == 0; });
    }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        int active = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

void securityHeaders(httplib::Response& res) {
    res.set_header("Content-Security-Policy", kCSP);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
}

void plain(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/plain; charset=utf-8");
}

void writeJSON(httplib::Response& res, int status, const ojson& value) {
    res.status = status;
    res.set_content(jsonText(value), "application/json");
}

// The media type alone, as a JSON body has it: parameters such as a charset may follow.
bool isJSONType(std::string_view value) {
    std::string_view type = value.substr(0, value.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    constexpr std::string_view json = "application/json";
    if (type.size() != json.size()) return false;
    for (size_t i = 0; i < json.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(type[i])) != json[i]) return false;
    return true;
}

// One way to tell where a body ends, and a length within the limit: either one Content-Length
// of digits, or "chunked" alone. Anything else could be read two ways, so it is refused.
bool bodyFramingOK(const httplib::Request& req) {
    size_t lengths = req.get_header_value_count("Content-Length");
    size_t codings = req.get_header_value_count("Transfer-Encoding");
    if (codings > 0) {
        if (codings > 1 || lengths > 0) return false;
        std::string te = req.get_header_value("Transfer-Encoding");
        for (char& c : te) c = char(std::tolower(static_cast<unsigned char>(c)));
        return te == "chunked";
    }
    if (lengths == 0) return true;
    if (lengths > 1) return false;
    const std::string cl = req.get_header_value("Content-Length");
    if (cl.empty() || cl.size() > 9 || !std::all_of(cl.begin(), cl.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::stoul(cl) <= kMaxBody;
}

std::string sessionCookie(const httplib::Request& req) {
    auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        std::string_view all = it->second;
        while (!all.empty()) {
            size_t semi = all.find(';');
            std::string_view part = all.substr(0, semi);
            all = semi == std::string_view::npos ? std::string_view{} : all.substr(semi + 1);
            while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
            size_t eq = part.find('=');
            if (eq == std::string_view::npos) continue;
            std::string_view name = part.substr(0, eq);
            while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            if (name == "zarn") {
                std::string_view val = part.substr(eq + 1);
                while (!val.empty() && val.back() == ' ') val.remove_suffix(1);
                return std::string(val);
            }
        }
    }
    return {};
}

}  // namespace

bool authed(server& s, const httplib::Request& req) {
    // No cookie gives the empty text, which never matches the 64-character session value.
    return constantTimeEqual(sessionCookie(req), s.session);
}

std::string newLaunchURL(server& s) {
    s.launchToken = randomToken();
    s.tokenUsed = false;
    s.lastPing = s.now();
    return "http://" + s.host + "/?t=" + s.launchToken;
}

std::string openingTag(const settings& st) {
    auto attr = [](const char* name, const std::string& value) {
        return std::string(" ") + name + "=\"" + value + "\"";
    };
    std::string tag = "<html";
    tag += attr("lang", st.Language.empty() ? "en" : st.Language);
    tag += attr("data-lang", st.Language);
    tag += attr("data-mode", "native");
    tag += attr("data-theme", st.Mode);
    tag += attr("data-accent", st.Theme);
    if (st.Cursor.has_value() && !*st.Cursor) tag += attr("data-cursor", "off");
    if (!st.Custom.empty()) tag += attr("data-custom", st.Custom);
    if (!st.Custom.empty() && st.Theme == "custom")
        tag += attr("style", "--c:" + st.Custom + ";--accent-ink:" + inkFor(st.Custom));
    return tag;
}

namespace {

void root(server& s, const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/") return plain(res, 404, "404 page not found");
    std::string token = req.has_param("t") ? req.get_param_value("t") : "";
    if (!token.empty()) {
        std::lock_guard l(s.mu);
        if (!s.tokenUsed && !s.launchToken.empty() && constantTimeEqual(token, s.launchToken)) {
            s.tokenUsed = true;
            res.set_header("Set-Cookie", "zarn=" + s.session + "; Path=/; HttpOnly; SameSite=Strict");
            res.status = 303;
            res.set_header("Location", "/");
            return;
        }
    }
    if (!authed(s, req)) return plain(res, 403, "Open Zarn.exe to use Zarn.");
    std::string tag;
    {
        std::lock_guard l(s.mu);
        tag = openingTag(s.st);
    }
    std::string page(uiHTML);
    static const std::string marker = "<html lang=\"en\"";
    if (size_t at = page.find(marker); at != std::string::npos) page.replace(at, marker.size(), tag);
    res.status = 200;
    res.set_content(page, "text/html; charset=utf-8");
}

// The API frame's checks; false when it has answered already.
bool apiAllowed(server& s, const httplib::Request& req, httplib::Response& res) {
    bool ok = req.method == "POST" && req.get_header_value("X-Zarn") == "1" &&
              isJSONType(req.get_header_value("Content-Type")) && authed(s, req);
    if (!ok) {
        res.status = 403;
        res.set_content("{\"error\":\"forbidden\"}\n", "text/plain; charset=utf-8");
    }
    return ok;
}

// --- answers and requests that may carry secrets -------------------------------------------
// An endpoint's answer is written into wiped storage and sent from there; its JSON tree, the
// request's body and what the handler left on this thread's stack are wiped once it is answered.

void writeSecretJSON(httplib::Response& res, int status, const ojson& value) {
    auto text = std::make_shared<crypto::SecretString>(jsonSecretText(value));
    res.status = status;
    res.set_content_provider(
        text->size(), "application/json",
        [text](size_t offset, size_t length, httplib::DataSink& sink) {
            return sink.write(text->data() + offset, length);
        },
        [text](bool) { crypto::wipe(text->data(), text->size()); });
}

void wipeRequest(const httplib::Request& req, std::string& body) {
    crypto::wipe(body.data(), body.size());
    auto& sent = const_cast<std::string&>(req.body);  // httplib's copy, freed unwiped otherwise
    crypto::wipe(sent.data(), sent.size());
    scrubStack();
}

void runEndpoint(server& s, const Route& route, const std::string& body, httplib::Response& res) {
    auto doc = parseBody(body);
    if (!doc) return writeJSON(res, 400, ojson{{"error", "bad request"}});
    Result<ojson> out = runRoute(s, route, *doc);
    if (!out) return writeJSON(res, httpStatus(out.error()), ojson{{"error", out.error().msg}});
    if (out->is_null()) return writeJSON(res, 200, ojson::object());
    writeSecretJSON(res, 200, *out);
    wipeJSON(*out);
}

}  // namespace

struct WebServer::Impl {
    server& s;
    GuardedServer http{ConnectionLimits{}, [](socket_t sock) { return desktop::peerIsSameUser(std::uintptr_t(sock)); }};
    const std::map<std::string, Route>& endpoints = routes();
    std::map<std::string, RawRoute> raw;
    std::thread thread;
    explicit Impl(server& srv) : s(srv) {}

    bool serves(const std::string& path) const {
        if (path == "/" || path == "/favicon.ico" || path == "/icon-192.png" || raw.contains(path)) return true;
        return path.starts_with("/api/") && endpoints.contains(path.substr(5));
    }

    // The guard, and every refusal that needs no body: it runs once the header is in, before a
    // byte of the body is read, so a refused body is never buffered (the connection then closes).
    bool screen(const httplib::Request& req, httplib::Response& res) {
        // A second Host header could name another host than the one checked.
        if (req.get_header_value_count("Host") > 1) {
            plain(res, 400, "bad request");
            return false;
        }
        if (req.get_header_value("Host") != s.host) {
            plain(res, 403, "forbidden");
            return false;
        }
        securityHeaders(res);
        if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
            res.set_header("Allow", "GET, HEAD, POST");
            plain(res, 405, "method not allowed");
            return false;
        }
        if (!serves(req.path)) {
            plain(res, 404, "404 page not found");
            return false;
        }
        if (!bodyFramingOK(req)) {
            writeJSON(res, 400, ojson{{"error", "bad request"}});
            return false;
        }
        return true;
    }

    void dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
        if (req.path == "/favicon.ico") return res.set_content(std::string(faviconICO), "image/x-icon");
        if (req.path == "/icon-192.png") return res.set_content(std::string(icon192), "image/png");
        if (auto r = raw.find(req.path); r != raw.end()) {
            std::string body;
            if (reader && !readBody(req, *reader, body)) return writeJSON(res, 400, ojson{{"error", "bad request"}});
            return r->second(s, req, body, res);
        }
        if (req.path.starts_with("/api/")) {
            if (auto e = endpoints.find(req.path.substr(5)); e != endpoints.end()) {
                if (!apiAllowed(s, req, res)) return;
                std::string body;
                if (reader && !readBody(req, *reader, body))
                    return writeJSON(res, 400, ojson{{"error", "bad request"}});
                runEndpoint(s, e->second, body, res);
                return wipeRequest(req, body);
            }
        }
        root(s, req, res);
    }

    // Reads the body through the 16 MiB limit; false when it is larger or the read failed. A
    // request that announces no body (no length, not chunked) has an empty one.
    static bool readBody(const httplib::Request& req, const httplib::ContentReader& reader, std::string& body) {
        if (!GuardedServer::announcesBody(req)) {
            GuardedServer::markBodyRead();
            return true;
        }
        bool tooBig = false;
        bool ok = reader([&](const char* data, size_t n) {
            if (body.size() + n > kMaxBody) {
                tooBig = true;
                return false;
            }
            body.append(data, n);
            return true;
        });
        if (ok && !tooBig) GuardedServer::markBodyRead();
        return ok && !tooBig;
    }
};

WebServer::WebServer(server& s) : impl_(std::make_unique<Impl>(s)) {
    auto& h = impl_->http;
    h.new_task_queue = [] { return new ThreadPerConnection; };
    h.set_tcp_nodelay(true);              // small answers must not wait for delayed ACKs
    h.set_keep_alive_max_count(1000000);  // only announced: connections serve any number of requests
    h.set_keep_alive_timeout(30);
    h.set_payload_max_length(std::numeric_limits<size_t>::max());
    for (auto& [path, route] : rawRoutes()) impl_->raw[path] = route;
    Impl* im = impl_.get();
    h.set_pre_routing_handler([im](const httplib::Request& req, httplib::Response& res) {
        return im->screen(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                    : httplib::Server::HandlerResponse::Handled;
    });
    // A handler that throws (a file system call, a JSON value of an unexpected kind) answers
    // the error instead of ending the process.
    h.set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr& ep) {
        std::string what = "internal error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {  // NOLINT(bugprone-empty-catch): anything else keeps the generic message
        }
        writeJSON(res, 500, ojson{{"error", what}});
    });
    h.Get(".*", [im](const httplib::Request& req, httplib::Response& res) { im->dispatch(req, res, nullptr); });
    h.Post(".*", [im](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& rd) {
        im->dispatch(req, res, &rd);
    });
}

WebServer::~WebServer() { stop(); }

Result<int> WebServer::listen() {
    int port = impl_->http.bind_to_any_port("127.0.0.1");
    if (port <= 0) return fail("could not listen on 127.0.0.1");
    return port;
}

void WebServer::start() {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    impl_->thread = std::thread([im = impl_.get(), ended] {
        im->http.listen_after_bind();
        *ended = true;
    });
    // stop() only reaches a server that is already listening, so wait for that.
    while (!impl_->http.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WebServer::stop() {
    impl_->http.stop();
    impl_->http.closeAll();
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace zarn
