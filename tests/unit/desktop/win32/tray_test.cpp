#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/desktop.h"
#include "desktop/win32/hello_win32.h"

namespace {

template <class F>
bool eventually(F&& f) {
    for (int i = 0; i < 200; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return f();
}

// The whole life of the hidden window: start, the messages other processes post, stop.
TEST(Tray, HiddenWindowCarriesShowAndQuitUntilStopped) {
    EXPECT_TRUE(zarn::desktop::acquireSingleInstance());
    EXPECT_FALSE(zarn::desktop::acquireSingleInstance()) << "the named mutex exists now";

    std::atomic<int> opens{0}, quits{0}, hotkeyReports{0};
    zarn::desktop::TrayHooks hooks;
    hooks.open = [&] { ++opens; };
    hooks.quit = [&] { ++quits; };
    hooks.hotkeyChanged = [&](bool) { ++hotkeyReports; };
    bool icon = zarn::desktop::startTray(hooks, true);
    std::printf("tray icon added: %s\n", icon ? "yes" : "no");

    HWND w = FindWindowW(L"MovoHiddenWindow", nullptr);
    ASSERT_NE(w, nullptr);
    wchar_t title[64];
    GetWindowTextW(w, title, 64);
    EXPECT_STREQ(title, L"Zarn background");
    EXPECT_FALSE(IsWindowVisible(w));
    ASSERT_EQ(zarn::desktop::appWindowHandle(), 0u);
    EXPECT_EQ(zarn::win32::helloOwner(), w) << "with the app window closed the hidden window owns the Hello prompt";
    EXPECT_TRUE(eventually([&] { return hotkeyReports == 1; }));

    ASSERT_TRUE(PostMessageW(w, 0x8002, 0, 0));
    EXPECT_TRUE(eventually([&] { return opens == 1; }));
    EXPECT_TRUE(zarn::desktop::signalFirstInstance());
    EXPECT_TRUE(eventually([&] { return opens == 2; }));
    ASSERT_TRUE(PostMessageW(w, 0x8005, 0, 0));
    EXPECT_TRUE(eventually([&] { return quits == 1; }));

    zarn::desktop::setHotkey(false);
    EXPECT_TRUE(eventually([&] { return hotkeyReports == 2; }));

    zarn::desktop::stopTray();
    EXPECT_TRUE(eventually([] { return FindWindowW(L"MovoHiddenWindow", nullptr) == nullptr; }));
    EXPECT_EQ(zarn::win32::helloOwner(), nullptr);
    EXPECT_EQ(opens, 2);
}

// Stand-ins for browser windows: the search goes by exact title, class prefix and visibility.
TEST(AppWindow, FindsOnlyTheVisibleBrowserWindowTitledExactlyZarn) {
    EXPECT_FALSE(zarn::desktop::focusAppWindow());
    EXPECT_EQ(zarn::desktop::appWindowHandle(), 0u);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Chrome_WidgetWin_1";
    ASSERT_TRUE(RegisterClassExW(&wc));
    wc.lpszClassName = L"OtherWindowClass";
    ASSERT_TRUE(RegisterClassExW(&wc));
    auto make = [](const wchar_t* cls, const wchar_t* title, bool visible) {
        HWND w = CreateWindowExW(0, cls, title, WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 0, 0, 300, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    };
    HWND hidden = make(L"Chrome_WidgetWin_1", L"Zarn", false);
    HWND longer = make(L"Chrome_WidgetWin_1", L"Zarn - Vault", true);
    HWND other = make(L"OtherWindowClass", L"Zarn", true);
    EXPECT_EQ(zarn::desktop::appWindowHandle(), 0u);
    EXPECT_FALSE(zarn::desktop::focusAppWindow());

    HWND app = make(L"Chrome_WidgetWin_1", L"Zarn", true);
    EXPECT_EQ(zarn::desktop::appWindowHandle(), reinterpret_cast<uintptr_t>(app));
    EXPECT_EQ(zarn::win32::helloOwner(), app);
    ShowWindow(app, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(app));
    EXPECT_TRUE(zarn::desktop::focusAppWindow());
    EXPECT_FALSE(IsIconic(app)) << "a minimised window is restored";
    // The windows go with the process: destroying them makes Wine wait for a window manager.
    (void)hidden, (void)longer, (void)other;
}

}  // namespace
