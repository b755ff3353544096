#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "api/bridge_api.h"
#include "app/native_host.h"
#include "app/watchdog.h"
#include "api/hello.h"
#include "api/lifecycle.h"
#include "api/server.h"
#include "api/web.h"
#include "desktop/desktop.h"
#include "util/memory.h"
#include "util/tasks.h"
#include "vault/placement.h"

namespace zarn {

static bool isNativeHostLaunch(const std::vector<std::string>& args) {
    return !args.empty() && args[0].starts_with("chrome-extension://");
}

static int runApplication(const std::vector<std::string>& args) {

    limitHeapArenas();
    desktop::platformStartup();
    if (!desktop::acquireSingleInstance()) {
        if (!desktop::signalFirstInstance())
            desktop::showError("Zarn is already running. Look for its icon in the system tray.");
        return 0;
    }

    bool portable = portableMode();  // the mode is settled here, with the vault's place
    auto sp = newServer(vaultPath());
    server& s = *sp;

    if (!portable && !desktop::packaged() && desktop::autostartEnabled()) (void)desktop::setAutostart(true);

    WebServer web(s);
    auto port = web.listen();
    if (!port) {
        desktop::showError("Could not start Zarn: " + port.error().msg);
        return 0;
    }
    s.host = "127.0.0.1:" + std::to_string(*port);
    web.start();
    startTask([&s] { watchdog(s); });
    {
        std::lock_guard l(s.mu);
        if (s.st.browserFillOn()) writeExtensionIfOn(s);
        bridgeSetup(s);
    }

    desktop::TrayHooks hooks;
    hooks.open = [&s] { openOrFocus(s); };
    hooks.hotkey = [&s] { openOrFocus(s); };
    hooks.quit = [&s] { shutdown(s); };
    hooks.lock = [&s](const std::string& reason) {
        std::lock_guard l(s.mu);
        if (reason == "manual" || s.st.lockWithWindows()) lockWith(s, reason);
    };
    hooks.hotkeyChanged = [&s](bool ok) {
        std::lock_guard l(s.mu);
        s.hotkeyOK = ok;
    };
    s.trayOK = desktop::startTray(hooks, s.st.hotkeyOn());
    desktop::onTerminate([&s] { shutdown(s); });

    probeHello(s);

    bool trayOnly = !args.empty() && args[0] == "--tray" && s.trayOK;
    if (!trayOnly) {
        std::string url;
        {
            std::lock_guard l(s.mu);
            url = newLaunchURL(s);
        }
        if (auto r = desktop::openWindow(url); !r) {
            desktop::showError("Could not open the Zarn window: " + r.error().msg);
            if (!s.trayOK) shutdown(s);
        }
    }

    s.done.wait();
    web.stop();
    // Connection tasks may still hold sockets open; ending the process closes them all at once.
    std::fflush(nullptr);
    std::_Exit(0);
}

// Errors are values inside Zarn; anything a library still throws ends start-up with a message
// instead of an abort.
int runApp(const std::vector<std::string>& args) {
    try {
        if (isNativeHostLaunch(args)) {
            desktop::platformStartup();
            return runNativeHost(args[0]);
        }
        return runApplication(args);
    } catch (const std::exception& e) {
        desktop::showError(std::string("Could not start Zarn: ") + e.what());
        return 1;
    }
}

}  // namespace zarn
