#pragma once
// The only door to the operating system's desktop. Windows does what Zarn is designed around;
// the Linux build does the closest thing a Linux user would expect.
#include <cstdint>
#include <functional>
#include <string>

#include "util/error.h"

namespace zarn::desktop {

// Callbacks the tray (and, on Linux, the second-start socket) hands user actions to.
struct TrayHooks {
    std::function<void()> open;
    std::function<void()> hotkey;
    std::function<void()> quit;
    std::function<void(const std::string& reason)> lock;
    std::function<void(bool registered)> hotkeyChanged;
};

// Process start-up the platform needs before anything else (Winsock on Windows).
void platformStartup();

// Runs `quit` on its own thread when the system asks the process to end (on Linux SIGTERM,
// SIGINT or SIGHUP; a second such signal ends it at once). On Windows the session's end comes
// as window messages to the tray instead, so this does nothing there.
void onTerminate(std::function<void()> quit);

// True when this process is the first instance of the logon session.
bool acquireSingleInstance();
// Asks the running first instance to show its window; true when it was told.
bool signalFirstInstance();

// Starts the tray thread (and the listener a second start reaches); true when an icon was added.
bool startTray(TrayHooks hooks, bool hotkeyOn);
void stopTray();
// Asks the tray thread to register or unregister the global hotkey.
void setHotkey(bool on);

// Starts a browser showing `url` in a chromeless app window; never waits for the window.
Status openWindow(const std::string& url);
// Finds the app window and brings it to the front; false when there is none.
bool focusAppWindow();
// The app window's native handle, or 0.
uintptr_t appWindowHandle();

// Tells the user about an error the page cannot show.
void showError(const std::string& message);

// An environment variable as UTF-8 text (read as UTF-16 on Windows, where the narrow form is the
// ANSI code page); empty when unset.
std::string environmentText(const char* name);

// The per-user local application-data folder (LOCALAPPDATA on Windows, the cache folder on Linux).
std::string localAppData();
// The per-user roaming configuration folder (APPDATA on Windows, XDG_CONFIG_HOME or ~/.config on
// Linux); empty when it cannot be found.
std::string roamingAppData();
// The folder of the running executable, symbolic links resolved; empty when it cannot be found.
std::string executableDir();

bool packaged();
bool autostartEnabled();
Status setAutostart(bool on);

}  // namespace zarn::desktop
