// API round trips over one keep-alive connection to the real server, side by side with a bare
// cpp-httplib server giving an answer of the same size, in the same run.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "api/api.h"
#include "api/server.h"
#include "api/session.h"
#include "api/web.h"

using namespace zarn;

namespace {

struct realServer {
    std::unique_ptr<server> s;
    std::unique_ptr<WebServer> web;
    int port = 0;
    realServer() {
        auto dir = std::filesystem::temp_directory_path() / "zarn-bench-api";
        std::filesystem::create_directories(dir);
        s = newServer((dir / "vault.json").string());
        web = std::make_unique<WebServer>(*s);
        port = web->listen().value();
        s->host = "127.0.0.1:" + std::to_string(port);
        web->start();
    }
    ~realServer() { web->stop(); }
    httplib::Headers headers() const {
        return {{"Host", s->host}, {"X-Zarn", "1"}, {"Cookie", "zarn=" + s->session}};
    }
};

realServer& real() {
    static realServer r;
    return r;
}

// The same answers from cpp-httplib alone: the floor under ours.
struct bareServer {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    bareServer() {
        http.new_task_queue = [] { return new httplib::ThreadPool(4); };  // the build sets no default pool
        http.set_tcp_nodelay(true);
        http.set_keep_alive_max_count(1000000);
        // Our answer as it was sent, headers included, so both sides send the same bytes.
        auto answer = [](const std::string& path) {
            httplib::Client cli("127.0.0.1", real().port);
            auto r = cli.Post(path, real().headers(), "{}", "application/json");
            return r ? *r : httplib::Response();
        };
        for (std::string path : {"/api/status", "/api/ping"}) {
            httplib::Response ours = answer(path);
            httplib::Headers same;
            for (const auto& [k, v] : ours.headers)
                if (k != "Content-Length" && k != "Content-Type" && k != "Keep-Alive" && k != "Connection") same.emplace(k, v);
            http.Post(path, [body = ours.body, same](const httplib::Request&, httplib::Response& res) {
                for (const auto& [k, v] : same) res.set_header(k, v);
                res.set_content(body, "application/json");
            });
        }
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~bareServer() {
        http.stop();
        thread.join();
    }
};

bareServer& bare() {
    static bareServer b;
    return b;
}

void roundTrips(benchmark::State& state, int port, const httplib::Headers& h, const char* path) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    size_t bytes = 0;
    for (auto _ : state) {
        auto r = cli.Post(path, h, "{}", "application/json");
        if (!r || r->status != 200) {
            state.SkipWithError(r ? ("status " + std::to_string(r->status)).c_str() : httplib::to_string(r.error()).c_str());
            break;
        }
        bytes = r->body.size();
        benchmark::DoNotOptimize(r->body);
    }
    state.counters["answerBytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations());
    cli.stop();
}

void zarnStatus(benchmark::State& state) { roundTrips(state, real().port, real().headers(), "/api/status"); }
void bareStatus(benchmark::State& state) { roundTrips(state, bare().port, {{"Host", "x"}}, "/api/status"); }
void zarnPing(benchmark::State& state) { roundTrips(state, real().port, real().headers(), "/api/ping"); }
void barePing(benchmark::State& state) { roundTrips(state, bare().port, {{"Host", "x"}}, "/api/ping"); }

// Both servers asked in turn on their own keep-alive connections, each round trip timed alone:
// load that comes and goes on a shared machine falls on both sides alike. Reports the median
// of each side and their ratio.
void interleaved(benchmark::State& state, const char* path) {
    httplib::Client ours("127.0.0.1", real().port), floor("127.0.0.1", bare().port);
    for (auto* c : {&ours, &floor}) {
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
    }
    auto zarnHeaders = real().headers();
    httplib::Headers bareHeaders{{"Host", "x"}};
    std::vector<double> a, b;
    auto timed = [&](httplib::Client& c, const httplib::Headers& h, std::vector<double>& into) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = c.Post(path, h, "{}", "application/json");
        into.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        return r && r->status == 200;
    };
    for (auto _ : state) {
        // Which side goes first alternates, so neither always finds the caches warm.
        bool first = a.size() % 2 == 0;
        bool ok = first ? timed(ours, zarnHeaders, a) && timed(floor, bareHeaders, b)
                        : timed(floor, bareHeaders, b) && timed(ours, zarnHeaders, a);
        if (!ok) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    double za = median(a), ba = median(b);
    state.counters["zarn_us"] = za;
    state.counters["bare_us"] = ba;
    state.counters["ratio"] = ba > 0 ? za / ba : 0;
}

void statusInTurn(benchmark::State& state) { interleaved(state, "/api/status"); }
void pingInTurn(benchmark::State& state) { interleaved(state, "/api/ping"); }

// The machine is shared while it builds: each figure is the fastest of five runs.
void sideBySide(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// What building the status answer costs by itself, without the round trip.
void zarnStatusAnswer(benchmark::State& state) {
    for (auto _ : state) {
        std::lock_guard l(real().s->mu);
        auto text = jsonText(statusView(*real().s));
        benchmark::DoNotOptimize(text);
    }
}

}  // namespace

BENCHMARK(zarnStatus)->Apply(sideBySide);
BENCHMARK(bareStatus)->Apply(sideBySide);
BENCHMARK(zarnPing)->Apply(sideBySide);
BENCHMARK(barePing)->Apply(sideBySide);
BENCHMARK(zarnStatusAnswer)->Unit(benchmark::kMicrosecond);
BENCHMARK(statusInTurn)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(pingInTurn)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
