#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "desktop/clipboard.h"
#include "fake_clip_timer.h"

using namespace zarn;

namespace {

// Another program copying: straight through the Windows API.
void otherCopy(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    size_t len = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, len);
    std::memcpy(GlobalLock(h), text.c_str(), len);
    GlobalUnlock(h);
    SetClipboardData(CF_UNICODETEXT, h);
    CloseClipboard();
}

// The 4-byte value of a registered format, or -1 when the clipboard lacks it.
long long registeredValue(const wchar_t* name) {
    UINT f = RegisterClipboardFormatW(name);
    if (!OpenClipboard(nullptr)) return -2;
    long long v = -1;
    if (HANDLE h = GetClipboardData(f)) {
        DWORD d = 0;
        if (GlobalSize(h) == sizeof d) {
            std::memcpy(&d, GlobalLock(h), sizeof d);
            GlobalUnlock(h);
            v = d;
        }
    }
    CloseClipboard();
    return v;
}

bool hasText() { return IsClipboardFormatAvailable(CF_UNICODETEXT); }

const wchar_t* kFormats[] = {L"ExcludeClipboardContentFromMonitorProcessing", L"CanIncludeInClipboardHistory",
                             L"CanUploadToCloudClipboard"};

class WinClipboard : public ::testing::Test {
protected:
    fakes::fakeClipTimers timers;
    void SetUp() override { timers.install(); }
    void TearDown() override {
        desktop::clearClipboardNow();
        fakes::fakeClipTimers::uninstall();
    }
};

TEST_F(WinClipboard, TextRoundTripsThroughTheRealClipboard) {
    const std::string text = "p\xC3\xA4sswort \xF0\x9F\x94\x91 line\r\nnext";
    ASSERT_TRUE(desktop::setClipboardFor(text, false, 20));
    EXPECT_EQ(desktop::readClipboard().value_or("?"), text);
    // A text holding a zero character cannot go on as Windows text.
    EXPECT_FALSE(desktop::setClipboardFor(std::string("a\0b", 3), false, 20));
}

TEST_F(WinClipboard, SecretsCarryTheThreeFormatsPlainTextNone) {
    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 20));
    for (auto name : kFormats) EXPECT_EQ(registeredValue(name), 0) << name;
    ASSERT_TRUE(desktop::setClipboardFor("plain", false, 20));
    for (auto name : kFormats) EXPECT_EQ(registeredValue(name), -1) << name;
}

TEST_F(WinClipboard, ClearsOnlyWhenTheSequenceNumberIsUnchanged) {
    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 20));
    ASSERT_EQ(timers.started.size(), 1u);
    EXPECT_EQ(timers.started[0]->delay, std::chrono::seconds(20));
    timers.elapse(0);
    EXPECT_FALSE(hasText());

    // The same text copied by another program is its copy now, and stays.
    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 20));
    otherCopy(L"s3cret");
    timers.elapse(1);
    EXPECT_EQ(desktop::readClipboard().value_or("?"), "s3cret");
}

TEST_F(WinClipboard, ClearNowAndNewerCopies) {
    ASSERT_TRUE(desktop::setClipboardFor("secret A", true, 20));
    ASSERT_TRUE(desktop::setClipboardFor("secret B", true, 20));
    EXPECT_TRUE(timers.started[0]->stopped);
    timers.runLate(0);
    EXPECT_EQ(desktop::readClipboard().value_or("?"), "secret B");
    desktop::clearClipboardNow();
    EXPECT_FALSE(hasText());

    ASSERT_TRUE(desktop::setClipboardFor("plain", false, 20));
    desktop::clearClipboardNow();
    EXPECT_EQ(desktop::readClipboard().value_or("?"), "plain");
}

TEST_F(WinClipboard, ClipboardWithoutTextReadsEmpty) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memset(GlobalLock(h), 7, 4);
    GlobalUnlock(h);
    SetClipboardData(RegisterClipboardFormatW(L"ZarnTestPicture"), h);
    CloseClipboard();
    EXPECT_EQ(desktop::readClipboard().value_or("?"), "");
}

}  // namespace
