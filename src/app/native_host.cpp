#include "app/native_host.h"

#include <cstdint>
#include <fstream>
#include <iterator>

#include <httplib.h>

#include "bridge/bridge_files.h"
#include "crypto/crypto.h"
#include "desktop/host_os.h"
#include "util/json_parse.h"
#include "util/paths.h"

namespace zarn {

using ojson = nlohmann::ordered_json;

namespace {

// Reads exactly n bytes; the count actually read (short only at end of input), or -1 on error.
long readFull(const nativeIO& io, char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        long r = io.read(buf + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += size_t(r);
    }
    return long(got);
}

ojson state(const char* st) { return ojson{{"state", st}}; }

struct bridgeInfo {
    int port = 0;
    std::string token;
};

std::optional<bridgeInfo> readBridgeInfo() {
    std::ifstream in(pathOf(bridgeFile()), std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 4096) return std::nullopt;
    auto parsed = parseJSON(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& j = *parsed;
    bridgeInfo b;
    if (auto p = j.find("port"); p != j.end() && p->is_number_integer()) b.port = p->get<int>();
    if (auto t = j.find("token"); t != j.end() && t->is_string()) b.token = t->get<std::string>();
    if (b.port <= 0 || b.port > 65535) return std::nullopt;
    return b;
}

ojson startAnswer() {
    if (startZarn()) return state("starting");
    return ojson{{"state", "error"}, {"error", "Couldn't start Zarn."}};
}

}  // namespace

Result<std::string> readNative(const nativeIO& io) {
    unsigned char len[4];
    long got = readFull(io, reinterpret_cast<char*>(len), 4);
    if (got < 0) return fail("couldn't read from the browser");
    if (got < 4) return std::unexpected(errEndOfInput);
    uint32_t n = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24;
    if (n > bridgeMaxBody) return fail("message too large");
    std::string msg(n, '\0');
    if (readFull(io, msg.data(), n) != long(n)) return fail("message cut short");
    return msg;
}

bool writeNative(const nativeIO& io, const ojson& value) {
    std::string body = value.dump(-1, ' ', false, ojson::error_handler_t::replace);
    auto n = uint32_t(body.size());
    char len[4] = {char(n & 0xff), char(n >> 8 & 0xff), char(n >> 16 & 0xff), char(n >> 24 & 0xff)};
    bool ok = io.write(std::string_view(len, 4)) && io.write(body);
    crypto::wipe(body);
    return ok;
}

Status startZarn() {
    auto exe = hostExe();
    if (!exe) return std::unexpected(exe.error());
    return desktop::startDetached(*exe);
}

ojson relay(const bridgeReq& req) {
    auto info = readBridgeInfo();
    if (!info) {
        if (req.Type == "start" || req.Type == "open") return startAnswer();
        return state("off");
    }
    bridgeReq out = req;
    if (out.Type == "start") out.Type = "open";
    std::string body = encodeBridgeReq(out);

    httplib::Client cli("127.0.0.1", info->port);
    cli.set_connection_timeout(10, 0);
    cli.set_read_timeout(10, 0);
    cli.set_write_timeout(10, 0);
    cli.set_keep_alive(false);
    httplib::Headers headers{{"X-Zarn-Bridge", info->token}};
    std::string answer;
    bool tooLarge = false;
    httplib::Request r;
    r.method = "POST";
    r.path = "/bridge";
    r.headers = headers;
    r.body = body;
    r.set_header("Content-Type", "application/json");
    r.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
        if (answer.size() + n > bridgeMaxBody) {
            tooLarge = true;
            return false;
        }
        answer.append(data, n);
        return true;
    };
    auto res = cli.send(r);
    crypto::wipe(body);
    crypto::wipe(r.body);
    if (!res) {
        if (tooLarge) return state("off");
        if (out.Type == "open" && startZarn()) return state("starting");
        return state("off");
    }
    auto decoded = parseJSON<ojson>(answer);
    crypto::wipe(answer);
    if (res->status != 200 || !decoded || !decoded->is_object()) return state("off");
    return std::move(*decoded);
}

Status runNativeHost(const nativeIO& io, const std::string& origin) {
    std::string caller = origin;
    if (caller.ends_with('/')) caller.pop_back();
    bool allowed = false;
    for (auto id : extensionIDs) allowed = allowed || caller == "chrome-extension://" + std::string(id);
    if (!allowed) {
        writeNative(io, ojson{{"state", "error"}, {"error", "This extension isn't allowed to use Zarn."}});
        return fail("unknown extension " + origin);
    }
    for (;;) {
        auto msg = readNative(io);
        if (!msg) {
            if (msg.error().is(ErrKind::endOfInput)) return {};
            return std::unexpected(msg.error());
        }
        auto req = decodeBridgeReq(*msg);
        crypto::wipe(*msg);
        if (!req) {
            writeNative(io, ojson{{"state", "error"}, {"error", "bad request"}});
            continue;
        }
        writeNative(io, relay(*req));
    }
}

int runNativeHost(const std::string& origin) {
    nativeIO io{desktop::stdinRead, desktop::stdoutWrite};
    return runNativeHost(io, origin) ? 0 : 1;
}

}  // namespace zarn
