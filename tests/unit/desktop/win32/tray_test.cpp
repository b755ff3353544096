#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/desktop.h"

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
    EXPECT_EQ(opens, 2);
}

TEST(AppWindow, NoBrowserWindowIsFound) {
    EXPECT_FALSE(zarn::desktop::focusAppWindow());
    EXPECT_EQ(zarn::desktop::appWindowHandle(), 0u);
}

}  // namespace
