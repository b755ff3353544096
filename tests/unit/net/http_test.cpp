// The HTTPS client against a local HTTP server in this process: time-outs, the size cap, the
// redirect hook on every hop, the headers sent and the addresses refused.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/http.h"

using namespace zarn;
using namespace std::chrono_literals;

namespace {

class LocalServer {
public:
    httplib::Server svr;
    int port = 0;
    std::atomic<int> finalHits{0};
    std::atomic<int> slowAnswered{0};

    LocalServer() {
        svr.new_task_queue = [] { return new httplib::ThreadPool(8); };
        svr.set_keep_alive_max_count(1);  // one request per connection: stopping need not wait out idle ones
        svr.Get("/ok", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello", "text/plain"); });
        svr.Get("/echo", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content(q.get_header_value("User-Agent") + "|" + q.get_header_value("Add-Padding"), "text/plain");
        });
        svr.Get("/limited", [](const httplib::Request&, httplib::Response& r) { r.status = 429; });
        svr.Get("/slow", [this](const httplib::Request&, httplib::Response& r) {
            std::unique_lock l(m);
            cv.wait_for(l, 10s, [this] { return released; });
            ++slowAnswered;
            r.set_content("late", "text/plain");
        });
        svr.Get("/big", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(100000, 'x'), "text/plain");
        });
        svr.Get("/big-chunked", [](const httplib::Request&, httplib::Response& r) {
            r.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                std::string block(4096, 'y');
                for (int i = 0; i < 25; ++i)
                    if (!sink.write(block.data(), block.size())) return false;
                sink.done();
                return true;
            });
        });
        svr.Get("/hop/1", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/hop/2", 302); });
        svr.Get("/hop/2", [this](const httplib::Request&, httplib::Response& r) {
            r.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/hop/3", 301);
        });
        svr.Get("/hop/3", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("../final?x=1", 307); });
        svr.Get("/final", [this](const httplib::Request& q, httplib::Response& r) {
            ++finalHits;
            r.set_content("done " + q.get_param_value("x"), "text/plain");
        });
        svr.Get("/loop", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/loop", 302); });
        port = svr.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~LocalServer() {
        {
            std::lock_guard l(m);
            released = true;
        }
        cv.notify_all();
        svr.stop();
        thread.join();
    }
    std::string at(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

private:
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
};

net::options local() {
    net::options o;
    o.loopbackHttp = true;
    o.timeout = 5s;
    return o;
}

}  // namespace

TEST(HttpClient, GetsAnAnswerWithZarnsUserAgent) {
    LocalServer srv;
    auto o = local();
    o.headers = {{"Add-Padding", "true"}};
    auto r = net::get(srv.at("/echo"), o);
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "Zarn-password-manager|true");
    EXPECT_EQ(r->statusLine(), "200 OK");
    EXPECT_EQ(r->headerValue("content-type"), "text/plain");
}

TEST(HttpClient, ReportsAnErrorStatusWithItsReason) {
    LocalServer srv;
    auto r = net::get(srv.at("/limited"), local());
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(r->statusLine(), "429 Too Many Requests");
}

TEST(HttpClient, CutsOffASlowExchange) {
    LocalServer srv;
    auto o = local();
    o.timeout = 300ms;
    auto r = net::get(srv.at("/slow"), o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, net::errTimedOut);
    // The client gave up while the server was still holding its answer back.
    EXPECT_EQ(srv.slowAnswered.load(), 0);
}

TEST(HttpClient, RefusesAnswersOverTheCap) {
    LocalServer srv;
    for (const char* path : {"/big", "/big-chunked"}) {
        auto o = local();
        o.maxBytes = 10000;
        auto r = net::get(srv.at(path), o);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().msg, net::errTooLarge) << path;
        o.maxBytes = 200000;
        auto whole = net::get(srv.at(path), o);
        ASSERT_TRUE(whole) << path << ": " << whole.error().msg;
        EXPECT_EQ(whole->body.size(), 100000u + (std::string(path) == "/big-chunked" ? 2400u : 0u)) << path;
    }
}

TEST(HttpClient, CallsTheHookOnEveryHop) {
    LocalServer srv;
    std::vector<std::string> hops;
    auto o = local();
    o.hop = [&](const std::string& u) -> Status {
        hops.push_back(u);
        return {};
    };
    auto r = net::get(srv.at("/hop/1"), o);
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(r->body, "done 1");
    EXPECT_EQ(r->url, srv.at("/final?x=1"));
    EXPECT_EQ(hops,
              (std::vector<std::string>{srv.at("/hop/1"), srv.at("/hop/2"), srv.at("/hop/3"), srv.at("/final?x=1")}));
}

TEST(HttpClient, AHookCanStopARedirect) {
    LocalServer srv;
    auto o = local();
    o.hop = [&](const std::string& u) -> Status {
        if (u.find("/final") != std::string::npos) return fail("not that host");
        return {};
    };
    auto r = net::get(srv.at("/hop/1"), o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "not that host");
    EXPECT_EQ(srv.finalHits.load(), 0);
}

TEST(HttpClient, StopsEndlessRedirects) {
    LocalServer srv;
    int calls = 0;
    auto o = local();
    o.maxRedirects = 3;
    o.hop = [&](const std::string&) -> Status {
        ++calls;
        return {};
    };
    auto r = net::get(srv.at("/loop"), o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "too many redirects");
    EXPECT_EQ(calls, 4);
}

TEST(HttpClient, PlainHttpOnlyToLoopbackWhenAllowed) {
    LocalServer srv;
    auto strict = local();
    strict.loopbackHttp = false;
    struct row {
        std::string address;
        const net::options& o;
    };
    auto lax = local();
    const row refused[] = {
        {srv.at("/ok"), strict},      {"http://localhost:" + std::to_string(srv.port) + "/ok", lax},
        {"http://192.0.2.1/ok", lax}, {"ftp://127.0.0.1/ok", lax},
        {"not an address", lax},
    };
    for (const auto& r : refused) {
        auto got = net::get(r.address, r.o);
        EXPECT_FALSE(got) << r.address;
    }
    EXPECT_TRUE(net::get(srv.at("/ok"), lax));
}

TEST(HttpClient, HeaderTimeOutEndsASilentServer) {
    LocalServer srv;
    auto o = local();
    o.headerTimeout = 300ms;  // the whole deadline stays at five seconds
    auto r = net::get(srv.at("/slow"), o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, net::errTimedOut);
    EXPECT_EQ(srv.slowAnswered.load(), 0);
}

TEST(HttpClient, ConnectionCheckSeesTheAddressOfEveryHop) {
    LocalServer srv;
    std::vector<std::string> seen;
    auto o = local();
    o.connectCheck = [&](const std::string& ip) -> Status {
        seen.push_back(ip);
        return {};
    };
    auto r = net::get(srv.at("/hop/1"), o);
    ASSERT_TRUE(r) << r.error().msg;
    // At least once per hop (WinHTTP's backend checks the resolved names before connecting too).
    EXPECT_GE(seen.size(), 4u);
    for (const auto& ip : seen) EXPECT_EQ(ip, "127.0.0.1");
    o.connectCheck = [](const std::string&) -> Status { return fail("refused here"); };
    auto refused = net::get(srv.at("/ok"), o);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().msg, "refused here");
    EXPECT_EQ(srv.finalHits.load(), 1);
}
