#include "api/lifecycle.h"

#include "util/memory.h"

#include "bridge/bridge.h"
#include "api/hello.h"
#include "desktop/clipboard.h"
#include "api/web.h"
#include "vault/vault.h"
#include "desktop/desktop.h"
#include "desktop/keyguard.h"

namespace zarn {

void broadcast(server& s, const std::string& text) {
    for (auto& c : s.clients) c->put(text);
}

void lockWith(server& s, const std::string& reason) {
    if (s.v) {
        // A copied secret goes with the vault, unless something else was copied since.
        desktop::clearClipboardNow();
        s.v->Lock();
        s.v.reset();
        giveBackHeap();  // the items were wiped and freed: return their pages to the system
        if (reason != "replaced") broadcast(s, "lock:" + reason);
    }
    // Quitting ends Hello unlock even when the vault was locked already.
    if (reason == "quit") forgetHello(s);
    s.pendingRestore.clear();
}

void openOrFocus(server& s) {
    size_t streams;
    std::string url;
    {
        std::lock_guard l(s.mu);
        streams = s.clients.size();
        broadcast(s, "focus");
    }
    if (streams > 0 && desktop::focusAppWindow()) return;
    {
        std::lock_guard l(s.mu);
        url = newLaunchURL(s);
    }
    if (auto r = desktop::openWindow(url); !r) desktop::showError("Could not open the Zarn window: " + r.error().msg);
}

void shutdown(server& s) {
    std::call_once(s.once, [&] {
        {
            std::lock_guard l(s.mu);
            lockWith(s, "quit");
        }
        desktop::endKeyProtection();
        desktop::clearClipboardNow();
        removeBridgeFile();
        desktop::stopTray();
        s.done.close();
    });
}

}  // namespace zarn
