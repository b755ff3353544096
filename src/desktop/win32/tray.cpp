// Single instance, the hidden window with its tray icon, the hotkey and the session events.
// Everything of the hidden window lives on one thread of its own, which runs its message loop.
#include <windows.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/desktop.h"
#include "util/tasks.h"
#include "desktop/win32/tray.h"

namespace zarn::desktop {

namespace {

constexpr UINT msgTrayCallback = WM_APP + 1;  // 0x8001, from the shell
constexpr UINT msgShow = WM_APP + 2;          // 0x8002, from a second start
constexpr UINT msgHotkey = WM_APP + 3;        // 0x8003, switch the hotkey (wParam 1 on, 0 off)
constexpr UINT msgStop = WM_APP + 4;          // 0x8004, from stopTray
constexpr UINT msgQuit = WM_APP + 5;          // 0x8005, from any other process
constexpr UINT trayIconId = 1;
constexpr int hotkeyId = 1;
constexpr UINT hotkeyMods = MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT;
constexpr UINT hotkeyVk = 0x4B;  // K
const wchar_t* const hiddenClass = L"MovoHiddenWindow";
const wchar_t* const hiddenTitle = L"Zarn background";

HANDLE instanceMutex = nullptr;

// One value, sent once by the tray thread; the waiter may have given up long before.
struct ReadySlot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> value;
    void send(bool v) {
        {
            std::lock_guard l(m);
            if (!value) value = v;
        }
        cv.notify_all();
    }
};

struct Tray {
    TrayHooks hooks;
    std::atomic<HWND> hwnd{nullptr};
    HICON icon = nullptr;
    UINT taskbarCreated = 0;
} tray;

// A hook runs on a task of its own: the window procedure never waits for it.
template <class F, class... A>
void spawnHook(const F& fn, A... args) {
    if (fn) startTask([fn, args...] { fn(args...); });
}

HICON loadAppIcon() {
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

bool addTrayIcon() {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = tray.hwnd;
    nid.uID = trayIconId;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = msgTrayCallback;
    nid.hIcon = tray.icon;
    lstrcpynW(nid.szTip, L"Zarn \u2014 Ctrl+Shift+K to open", ARRAYSIZE(nid.szTip));
    return Shell_NotifyIconW(NIM_ADD, &nid);
}

void registerHotkey(bool on) {
    UnregisterHotKey(tray.hwnd, hotkeyId);
    bool ok = on && RegisterHotKey(tray.hwnd, hotkeyId, hotkeyMods, hotkeyVk);
    spawnHook(tray.hooks.hotkeyChanged, ok);
}

void showTrayMenu() {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, 1, L"Open Zarn\tCtrl+Shift+K");
    AppendMenuW(menu, MF_STRING, 2, L"Lock now");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, 3, L"Quit Zarn");
    POINT pt{};
    GetCursorPos(&pt);
    SetForegroundWindow(tray.hwnd);  // so the menu closes when the user clicks elsewhere
    int choice = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, tray.hwnd, nullptr);
    DestroyMenu(menu);
    if (choice == 1) spawnHook(tray.hooks.open);
    if (choice == 2) spawnHook(tray.hooks.lock, std::string("manual"));
    if (choice == 3) spawnHook(tray.hooks.quit);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case msgTrayCallback:
            if (LOWORD(lp) == WM_LBUTTONUP) spawnHook(tray.hooks.open);
            if (LOWORD(lp) == WM_RBUTTONUP) showTrayMenu();
            return 0;
        case WM_HOTKEY:
            if (wp == hotkeyId) spawnHook(tray.hooks.hotkey);
            return 0;
        case WM_POWERBROADCAST:
            if (wp == PBT_APMSUSPEND) spawnHook(tray.hooks.lock, std::string("sleep"));
            return 1;
        case WM_WTSSESSION_CHANGE:
            if (wp == WTS_CONSOLE_DISCONNECT || wp == WTS_REMOTE_DISCONNECT || wp == WTS_SESSION_LOCK)
                spawnHook(tray.hooks.lock, std::string("windows"));
            return DefWindowProcW(hwnd, msg, wp, lp);
        case msgShow: spawnHook(tray.hooks.open); return 0;
        case msgHotkey: registerHotkey(wp == 1); return 0;
        case msgQuit: spawnHook(tray.hooks.quit); return 0;
        case msgStop: {
            NOTIFYICONDATAW nid{};
            nid.cbSize = sizeof nid;
            nid.hWnd = hwnd;
            nid.uID = trayIconId;
            Shell_NotifyIconW(NIM_DELETE, &nid);
            UnregisterHotKey(hwnd, hotkeyId);
            WTSUnRegisterSessionNotification(hwnd);
            DestroyWindow(hwnd);
            return 0;
        }
        case WM_DESTROY:
            tray.hwnd = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            if (tray.taskbarCreated && msg == tray.taskbarCreated) addTrayIcon();  // Explorer restarted
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void trayThread(bool hotkeyOn, std::shared_ptr<ReadySlot> ready) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = wndProc;
    wc.hInstance = inst;
    wc.lpszClassName = hiddenClass;
    RegisterClassExW(&wc);  // fails harmlessly when a previous tray thread registered it
    HWND hwnd = CreateWindowExW(0, hiddenClass, hiddenTitle, 0, 0, 0, 0, 0, nullptr, nullptr, inst, nullptr);
    if (!hwnd) {
        ready->send(false);
        return;
    }
    tray.hwnd = hwnd;
    tray.taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    tray.icon = loadAppIcon();
    bool ok = addTrayIcon();
    WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_THIS_SESSION);
    registerHotkey(hotkeyOn);
    ready->send(ok);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    if (tray.icon) DestroyIcon(tray.icon);
    tray.icon = nullptr;
}

}  // namespace

bool acquireSingleInstance() {
    HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\movo-single-instance");
    if (!h) return true;  // no mutex: behave as the first instance
    DWORD err = GetLastError();
    instanceMutex = h;  // held for the life of the process
    return err != ERROR_ALREADY_EXISTS;
}

bool signalFirstInstance() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (attempt) Sleep(100);
        if (HWND w = FindWindowW(hiddenClass, nullptr); w && PostMessageW(w, msgShow, 0, 0)) return true;
    }
    return false;
}

bool startTray(TrayHooks hooks, bool hotkeyOn) {
    tray.hooks = std::move(hooks);
    auto ready = std::make_shared<ReadySlot>();
    startTask([hotkeyOn, ready] { trayThread(hotkeyOn, ready); });
    std::unique_lock l(ready->m);
    ready->cv.wait_for(l, std::chrono::seconds(5), [&] { return ready->value.has_value(); });
    return ready->value.value_or(false);
}

void stopTray() {
    HWND hwnd = tray.hwnd;
    if (!hwnd) return;
    PostMessageW(hwnd, msgStop, 0, 0);
    Sleep(150);
}

void setHotkey(bool on) {
    if (HWND hwnd = tray.hwnd) PostMessageW(hwnd, msgHotkey, on ? 1 : 0, 0);
}

}  // namespace zarn::desktop

HWND zarn::win32::trayHwnd() { return zarn::desktop::tray.hwnd; }
