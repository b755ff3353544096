#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/api.h"
#include "desktop/clipboard.h"
#include "api/frame.h"
#include "vault/vault.h"
#include "fake_clip_timer.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

// Fake clipboard tools first on PATH: the clipboard is the file "clip", every copy is logged to
// "calls" with its arguments. A file "old" makes wl-copy refuse "--sensitive", as before 2.3.
const char* kWlCopy = R"(#!/bin/sh
d=$(dirname "$0")
if [ "$1" = "--sensitive" ] && [ -e "$d/old" ]; then exit 1; fi
printf 'wl-copy %s\n' "$*" >> "$d/calls"
cat > "$d/clip.new" && mv "$d/clip.new" "$d/clip"
)";
const char* kWlPaste = R"(#!/bin/sh
d=$(dirname "$0")
[ -s "$d/clip" ] || { echo "Nothing is copied" >&2; exit 1; }
cat "$d/clip"
)";
const char* kXclip = R"(#!/bin/sh
d=$(dirname "$0")
case " $* " in *" -out "*) cat "$d/clip" 2>/dev/null; exit 0;; esac
printf 'xclip %s\n' "$*" >> "$d/calls"
cat > "$d/clip.new" && mv "$d/clip.new" "$d/clip"
)";

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
}

class LinuxClipboard : public ::testing::Test {
protected:
    fs::path dir;
    std::string oldPath;
    fakes::fakeClipTimers timers;

    void SetUp() override {
        char tmpl[] = "/tmp/zarn-clip-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        for (auto [name, body] : {std::pair{"wl-copy", kWlCopy}, {"wl-paste", kWlPaste}, {"xclip", kXclip}}) {
            writeFile(dir / name, body);
            chmod((dir / name).c_str(), 0755);
        }
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
        useWayland();
        timers.install();
    }
    void TearDown() override {
        desktop::clearClipboardNow();  // leaves no timer behind for the next test
        fakes::fakeClipTimers::uninstall();
        setenv("PATH", oldPath.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DISPLAY");
        fs::remove_all(dir);
    }

    void useWayland() {
        setenv("WAYLAND_DISPLAY", "wayland-test", 1);
        unsetenv("DISPLAY");
    }
    void useX11() {
        unsetenv("WAYLAND_DISPLAY");
        setenv("DISPLAY", ":99", 1);
    }
    std::string clip() { return readFile(dir / "clip"); }
    std::vector<std::string> calls() { return lines(readFile(dir / "calls")); }
    // Another program copies something.
    void otherCopy(const std::string& s) { writeFile(dir / "clip", s); }
};

TEST_F(LinuxClipboard, SecretIsClearedAfterItsTimeWhenStillOurs) {
    ASSERT_TRUE(desktop::setClipboardFor("s3cret pass", true, 20));
    EXPECT_EQ(clip(), "s3cret pass");
    ASSERT_EQ(timers.started.size(), 1u);
    EXPECT_EQ(timers.started[0]->delay, std::chrono::seconds(20));
    timers.elapse(0);
    EXPECT_EQ(clip(), "");
    EXPECT_EQ(calls().back(), "wl-copy ");  // the clear puts an empty text, without the hint
}

TEST_F(LinuxClipboard, SomethingCopiedSinceIsLeftAlone) {
    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 20));
    otherCopy("from another program");
    timers.elapse(0);
    EXPECT_EQ(clip(), "from another program");
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(LinuxClipboard, SecretsOfferThePasswordManagerHintPlainTextDoesNot) {
    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 20));
    ASSERT_TRUE(desktop::setClipboardFor("user@example.com", false, 20));
    EXPECT_EQ(calls(), (std::vector<std::string>{"wl-copy --sensitive", "wl-copy "}));
    EXPECT_EQ(timers.started.size(), 1u);  // a plain copy arms nothing
}

TEST_F(LinuxClipboard, OlderWlCopyStillCopiesTheSecret) {
    writeFile(dir / "old", "");
    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 20));
    EXPECT_EQ(clip(), "s3cret");
    EXPECT_EQ(calls(), (std::vector<std::string>{"wl-copy "}));
}

TEST_F(LinuxClipboard, NewerCopyCancelsTheEarlierClear) {
    ASSERT_TRUE(desktop::setClipboardFor("secret A", true, 20));
    ASSERT_TRUE(desktop::setClipboardFor("secret B", true, 30));
    ASSERT_EQ(timers.started.size(), 2u);
    EXPECT_TRUE(timers.started[0]->stopped);
    EXPECT_EQ(timers.started[1]->delay, std::chrono::seconds(30));
    // A's timer firing just before B's copy stopped it must not take B off.
    timers.runLate(0);
    EXPECT_EQ(clip(), "secret B");
    timers.elapse(1);
    EXPECT_EQ(clip(), "");
}

TEST_F(LinuxClipboard, PlainCopyCancelsThePendingClear) {
    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 20));
    ASSERT_TRUE(desktop::setClipboardFor("plain note", false, 20));
    EXPECT_TRUE(timers.started[0]->stopped);
    timers.runLate(0);
    EXPECT_EQ(clip(), "plain note");
}

TEST_F(LinuxClipboard, ClearNowTakesOnlyAPendingUnchangedSecret) {
    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 20));
    desktop::clearClipboardNow();
    EXPECT_EQ(clip(), "");

    ASSERT_TRUE(desktop::setClipboardFor("plain", false, 20));
    desktop::clearClipboardNow();  // nothing pending
    EXPECT_EQ(clip(), "plain");

    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 20));
    otherCopy("theirs");
    desktop::clearClipboardNow();
    EXPECT_EQ(clip(), "theirs");
}

TEST_F(LinuxClipboard, X11UsesTheClipboardSelection) {
    useX11();
    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 10));
    EXPECT_EQ(calls().back(), "xclip -selection clipboard -in");
    EXPECT_EQ(desktop::readClipboard().value_or("?"), "s3cret");
    timers.elapse(0);
    EXPECT_EQ(clip(), "");
}

TEST_F(LinuxClipboard, ReadingAnEmptyClipboardGivesEmptyTextNoToolFails) {
    EXPECT_EQ(desktop::readClipboard().value_or("?"), "");
    otherCopy("line one\nline two\n");
    EXPECT_EQ(desktop::readClipboard().value_or("?"), "line one\nline two\n");
    unsetenv("WAYLAND_DISPLAY");  // no display at all: no clipboard
    EXPECT_FALSE(desktop::readClipboard());
    EXPECT_FALSE(desktop::setClipboardFor("x", false, 20));
}

TEST_F(LinuxClipboard, RealTimerClearsOnItsOwnTask) {
    fakes::fakeClipTimers::uninstall();
    ASSERT_TRUE(desktop::setClipboardFor("s3cret", true, 0));
    for (int i = 0; i < 500 && clip() != ""; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(clip(), "");
}

// The endpoints, called as the API frame calls them.
class ClipboardEndpoints : public LinuxClipboard {
protected:
    server s;

    Result<ojson> call(const std::string& name, const nlohmann::json& body = nlohmann::json::object()) {
        return callRoute(s, name, body.dump());
    }
    void unlock() { s.v = std::make_shared<Vault>(); }
};

TEST_F(ClipboardEndpoints, CopyTextNeedsAnUnlockedVaultAndKeepsToTheLimit) {
    auto locked = call("copy-text", {{"text", "hello"}});
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind, ErrKind::locked);

    unlock();
    s.st.ClipSec = 30;
    std::string text(100000, 'a');
    auto ok = call("copy-text", {{"text", text}, {"on", true}});
    ASSERT_TRUE(ok) << ok.error().msg;
    EXPECT_EQ(ok->dump(), R"({"clearsIn":30,"secret":true})");
    EXPECT_EQ(timers.started.back()->delay, std::chrono::seconds(30));
    EXPECT_EQ(clip().size(), 100000u);

    auto tooLong = call("copy-text", {{"text", text + "a"}, {"on", true}});
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().kind, ErrKind::invalid);
    EXPECT_EQ(tooLong.error().msg, "That's too long to copy");
}

TEST_F(ClipboardEndpoints, PasteWorksLockedAndCutsAtACharacter) {
    otherCopy(std::string(99999, 'a') + "\xC3\xA9" + "tail");  // "é" straddles the limit
    auto r = call("paste");
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ((*r)["text"].get<std::string>(), std::string(99999, 'a'));

    unsetenv("WAYLAND_DISPLAY");
    auto busy = call("paste");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().msg, "clipboard is busy, try again");
    EXPECT_EQ(busy.error().kind, ErrKind::internal);
}

}  // namespace
