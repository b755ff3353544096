// API round trips per second over one keep-alive connection to the real server.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>

#include "core/server.h"
#include "core/web.h"

using namespace zarn;

static void BM_StatusRoundTrip(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "zarn-bench-api";
    std::filesystem::create_directories(dir);
    auto s = newServer((dir / "vault.json").string());
    WebServer web(*s);
    int port = web.listen().value();
    s->host = "127.0.0.1:" + std::to_string(port);
    web.start();

    httplib::Client cli("127.0.0.1", port);
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    httplib::Headers h = {{"Host", s->host}, {"X-Zarn", "1"}, {"Cookie", "zarn=" + s->session}};
    for (auto _ : state) {
        auto r = cli.Post("/api/status", h, "{}", "application/json");
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(r->body);
    }
    state.SetItemsProcessed(state.iterations());
    cli.stop();
    web.stop();
}
BENCHMARK(BM_StatusRoundTrip)->UseRealTime();

BENCHMARK_MAIN();
