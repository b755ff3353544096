#include "api/bridge_api.h"

#include <cstdlib>

#include "api/lifecycle.h"
#include "bridge/bridge.h"
#include "bridge/bridge_files.h"
#include "crypto/crypto.h"
#include "desktop/files.h"
#include "desktop/host_os.h"
#include "util/hex.h"
#include "util/paths.h"
#include "util/tasks.h"
#include "util/version.h"
#include "vault/vault.h"

namespace zarn {

namespace {

constexpr int kProto = 1;

ojson stamped(ojson body) {
    body["app"] = kVersion;
    body["proto"] = kProto;
    return body;
}

void forbidden(httplib::Response& res) {
    res.status = 403;
    res.set_header("Connection", "close");
    res.set_content("{\"error\":\"forbidden\"}", "text/plain; charset=utf-8");
}

void answer(httplib::Response& res, int status, const ojson& body) {
    res.status = status;
    std::string text = jsonText(body);
    res.set_content(text, "application/json");
    crypto::wipe(text);
}

void bridgeHTTP(server& s, const httplib::Request& req, const std::string& body, httplib::Response& res) {
    std::string token;
    {
        std::lock_guard l(s.mu);
        token = s.bridge.token;
    }
    std::string given = req.get_header_value("X-Zarn-Bridge");
    if (req.method != "POST" || token.empty() || given.size() != token.size() || !constantTimeEqual(given, token))
        return forbidden(res);
    auto r = decodeBridgeReq(body);
    if (!r) return answer(res, 400, ojson{{"error", "bad request"}});
    if (!r->Ext.empty() && r->Ext.size() < 20) {
        std::lock_guard l(s.mu);
        s.bridge.extVersion = r->Ext;
    }
    if (r->Type == "open") {
        startTask([&s] { openOrFocus(s); });
        return answer(res, 200, stamped(ojson{{"ok", true}}));
    }
    int status = 200;
    ojson out;
    {
        std::lock_guard l(s.mu);
        auto a = bridgeDispatch(s.bridge, s.v.get(), *r, *s.clock);
        if (!a) {
            status = httpStatus(a.error());
            out = ojson{{"error", a.error().msg}};
        } else {
            if (a->active) s.lastActive = s.now();
            if (a->itemsChanged) broadcast(s, "items");
            out = std::move(a->body);
        }
    }
    answer(res, status, stamped(std::move(out)));
}

}  // namespace

void writeExtensionIfOn(server& s) {
    if (s.st.browserFillOn()) (void)writeExtension();
}

void bridgeSetup(server& s) {
    if (!s.st.browserFillOn()) {
        s.bridge.token.clear();
        removeBridgeFile();
        return;
    }
    if (s.bridge.token.empty()) s.bridge.token = randomToken();
    size_t colon = s.host.rfind(':');
    int port = colon == std::string::npos ? 0 : std::atoi(s.host.c_str() + colon + 1);
    ojson info{{"port", port}, {"token", s.bridge.token}, {"pid", int64_t(desktop::processID())}};
    (void)writeFileAtomic(bridgeFile(), info.dump());
    registerNativeHost(true);
}

std::map<std::string, RawRoute> bridgeRawRoutes() { return {{"/bridge", bridgeHTTP}}; }

Result<ojson> openExtensionEndpoint(server&, Vault&, const NoRequest&) {
    if (auto w = writeExtension(); !w) return std::unexpected(w.error());
    if (auto o = desktop::openFolder(extensionDir()); !o) return std::unexpected(o.error());
    return ojson::object();
}

}  // namespace zarn
