/*
 * Sends set-theme, set-mode and set-prefs through callRoute and checks four things together: the
 * answer, the settings in memory, the settings file and the effects outside the program. The
 * fixture replaces the global effect table with recorders that append to `calls`, so tests can
 * compare which effects ran and in what order. The failure tests fix the order inside set-prefs:
 * validation, the startup entry, saving the file, then the remaining effects. An error therefore
 * leaves different things behind depending on the step it comes from.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "api/frame.h"
#include "api/pref_effects.h"
#include "api/settings_api.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "desktop/desktop.h"
#include "temp_dir.h"
#include "util/localtime.h"
#include "vault/vault.h"

using namespace zarn;
using zarn::testing::TempDir;

namespace {

// The preference endpoints called as the frame calls them, on an open vault; records every effect
// a preference change asks for, in order.
class PrefsTest : public ::testing::Test {
protected:
    // Declared before `s`, so the folder is removed after the server is gone.
    TempDir dir;
    server s;
    // One entry for each effect that changes something, such as "hotkey:off". The effects that
    // only answer a question leave no entry.
    std::vector<std::string> calls;
    // The recorders read this and the fields below through `this` at call time, so a test can
    // change them after SetUp.
    bool portable = false;
    bool autostart = false;
    // A default Status means success; a test assigns fail(...) to make the effect fail.
    Status autostartResult;
    Status extensionResult;

    void SetUp() override {
        testseam::useCheapKdf();
        // The settings file belongs beside the vault, which is where fileWritten() looks for it.
        s.path = (dir / "vault.json").string();
        // The folder is still empty, so this loads the defaults.
        s.st = loadSettings(s.path);
        auto made = createVault(s.path, "correct horse");
        ASSERT_TRUE(made);
        s.v = made->vault;
        // A reference to the program-wide table, not a copy: the lambdas set here are what the
        // endpoints call.
        auto& fx = prefEffects();
        fx.portable = [this] { return portable; };
        fx.packaged = [] { return false; };
        fx.autostartEnabled = [this] { return autostart; };
        fx.setAutostart = [this](bool on) {
            calls.push_back(std::string("autostart:") + (on ? "on" : "off"));
            // The pretended startup entry changes only on success, so the view never reports a
            // change that failed.
            if (autostartResult) autostart = on;
            return autostartResult;
        };
        fx.setHotkey = [this](bool on) { calls.push_back(std::string("hotkey:") + (on ? "on" : "off")); };
        fx.writeExtension = [this](server&) {
            calls.push_back("writeExtension");
            return extensionResult;
        };
        fx.registerNativeHost = [this](server&, bool on) -> Status {
            // Recorded but never failing; the results a test can choose are those of setAutostart
            // and writeExtension.
            calls.push_back(std::string("registerNativeHost:") + (on ? "on" : "off"));
            return {};
        };
        fx.bridgeSetup = [this](server&) { calls.push_back("bridgeSetup"); };
        fx.extensionDir = [](server&) { return std::string("/ext"); };
        fx.dropTwoFACache = [this](server&) { calls.push_back("dropTwoFACache"); };
        fx.dropSiteIcons = [this](server&) { calls.push_back("dropSiteIcons"); };
    }
    // The recorders hold a pointer to this fixture, so they must leave the global table before it
    // is destroyed.
    void TearDown() override { prefEffects() = defaultPrefEffects(); }

    // Takes the body as raw text, so that a test can send exactly the null, missing key or
    // oversized number it means.
    Result<ojson> call(const char* name, const char* body) { return callRoute(s, name, body); }
    // Creating the vault doesn't write this file, so it appears with the first saved preference.
    bool fileWritten() const { return std::filesystem::exists(dir / "settings.json"); }

    struct Refusal {
        const char* body;
        const char* msg;
    };
    // A refused request answers 400 with its message and changes, writes and calls nothing.
    void expectRefused(const char* name, const Refusal& c) {
        SCOPED_TRACE(c.body);
        // A full copy, so the comparison below notices a change in any setting and not just in
        // those the request named.
        settings before = s.st;
        auto r = call(name, c.body);
        // Without this stop a request that was wrongly accepted would have its missing error read
        // below.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrKind::invalid);
        EXPECT_EQ(r.error().msg, c.msg);
        EXPECT_EQ(s.st, before);
        // Holds only while nothing has been saved in the same test, so refusals have to run before
        // the first accepted request.
        EXPECT_FALSE(fileWritten());
        EXPECT_TRUE(calls.empty());
    }
};

}  // namespace

TEST_F(PrefsTest, LockedVaultRefusesEveryPreferenceEndpoint) {
    // Locks the vault and then drops it, leaving the server without an open vault.
    s.v->Lock();
    s.v.reset();
    for (const char* name : {"set-theme", "set-mode", "set-prefs"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(routes().at(name).ownLock);
        // One body with a valid value for all three endpoints, so the lock is the only reason left
        // to refuse.
        auto r = call(name, R"({"theme":"blue","mode":"light","autoLockMinutes":10,"hotkey":false})");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrKind::locked);
        EXPECT_EQ(r.error().msg, "Vault is locked");
    }
    EXPECT_FALSE(fileWritten());
    EXPECT_TRUE(calls.empty());
}

TEST_F(PrefsTest, EndpointsAreRegistered) {
    // Other subsystems register "set-" endpoints of their own; these three are the settings'.
    for (const char* name : {"set-theme", "set-mode", "set-prefs"}) EXPECT_TRUE(hasRoute(name)) << name;
}

TEST_F(PrefsTest, SetThemeRefusals) {
    // Without a stored colour the last case, "custom" with none given, has nothing to fall back
    // on.
    s.st.Custom.clear();
    // Theme names are case-sensitive, so "Blue" is unknown. A colour needs # and six digits with
    // nothing after them, and a bad one is refused even when the theme is "blue" and wouldn't use
    // it.
    const Refusal cases[] = {
        {R"({})", "Unknown theme"},
        {R"({"theme":"pink","custom":"#22C55E"})", "Unknown theme"},
        {R"({"theme":"Blue"})", "Unknown theme"},
        {R"({"theme":"custom","custom":"#22C55"})", "Color must look like #22C55E"},
        {R"({"theme":"blue","custom":"22C55E"})", "Color must look like #22C55E"},
        {R"({"theme":"blue","custom":"#22C55E "})", "Color must look like #22C55E"},
        {R"({"theme":"custom"})", "Pick a color first"},
    };
    for (const auto& c : cases) expectRefused("set-theme", c);
}

TEST_F(PrefsTest, SetThemeStoresTheUpperCaseColourAndKeepsIt) {
    ASSERT_TRUE(call("set-theme", R"({"theme":"custom","custom":"#22c55e"})"));
    EXPECT_EQ(s.st.Theme, "custom");
    EXPECT_EQ(s.st.Custom, "#22C55E");
    // Another theme without a colour keeps the stored one, so custom works again without one.
    auto r = call("set-theme", R"({"theme":"blue"})");
    ASSERT_TRUE(r);
    // A theme change answers an empty object, unlike set-prefs, which returns the new view.
    EXPECT_EQ(*r, ojson::object());
    EXPECT_EQ(s.st.Custom, "#22C55E");
    ASSERT_TRUE(call("set-theme", R"({"theme":"custom"})"));
    // Reads the file again, since the checks above saw only the settings in memory.
    auto onDisk = loadSettings(s.path);
    EXPECT_EQ(onDisk.Theme, "custom");
    EXPECT_EQ(onDisk.Custom, "#22C55E");
}

TEST_F(PrefsTest, SetMode) {
    // A missing mode and one in the wrong case get the same message.
    const Refusal cases[] = {{R"({})", "Mode must be light or dark"},
                             {R"({"mode":"Light"})", "Mode must be light or dark"}};
    // The refusals go first because expectRefused demands that no settings file exists yet.
    for (const auto& c : cases) expectRefused("set-mode", c);
    ASSERT_TRUE(call("set-mode", R"({"mode":"light"})"));
    EXPECT_EQ(loadSettings(s.path).Mode, "light");
    ASSERT_TRUE(call("set-mode", R"({"mode":"dark"})"));
    EXPECT_EQ(loadSettings(s.path).Mode, "dark");
}

TEST_F(PrefsTest, SetPrefsRefusalsInOrderChangeNothing) {
    // Needed for the last case: outside portable mode startWithWindows would be accepted.
    portable = true;
    const char* portableMsg =
        "Start with Windows is off in portable mode, so a USB copy never takes over this PC's startup";
    // Bodies with several faults must report the first in the order auto-lock, clipboard, sort,
    // language, startup. 4294967301 is 2^32 + 5: cut to 32 bits it would become 5, the default
    // time, so the range has to be checked before narrowing.
    const Refusal cases[] = {
        {R"({"autoLockMinutes":7})", "Unsupported auto-lock time"},
        {R"({"autoLockMinutes":-1})", "Unsupported auto-lock time"},
        {R"({"autoLockMinutes":4294967301})", "Unsupported auto-lock time"},
        {R"({"autoLockMinutes":7,"clipboardSeconds":45,"sort":"x","language":"it","startWithWindows":true})",
         "Unsupported auto-lock time"},
        {R"({"clipboardSeconds":45})", "Unsupported clipboard time"},
        {R"({"clipboardSeconds":45,"sort":"x","language":"it","startWithWindows":true})", "Unsupported clipboard time"},
        {R"({"sort":"Name"})", "Unknown sort order"},
        {R"({"sort":"x","language":"it","startWithWindows":true})", "Unknown sort order"},
        {R"({"language":"it"})", "Unknown language"},
        {R"({"language":"it","startWithWindows":true,"hotkey":false})", "Unknown language"},
        {R"({"startWithWindows":true,"hotkey":false,"siteIcons":false})", portableMsg},
    };
    for (const auto& c : cases) expectRefused("set-prefs", c);
}

TEST_F(PrefsTest, SetPrefsStoresGivenValuesOnly) {
    auto r = call("set-prefs", R"({"autoLockMinutes":30,"clipboardSeconds":90,"lockWithWindows":false,
        "helloUnlock":true,"sort":"recent","themedCursor":false,"ui":{"compact":true,"beta":true},
        "language":"de"})");
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(s.st.AutoLockMin, 30);
    EXPECT_EQ(s.st.ClipSec, 90);
    EXPECT_EQ(s.st.LockWithWindows, false);
    EXPECT_FALSE(s.st.HelloUnlock.has_value());  // only hello-enable turns Hello on
    EXPECT_EQ(s.st.Sort, "recent");
    EXPECT_EQ(s.st.Cursor, false);
    // "beta" is no known view flag and is dropped without an error, while "compact" beside it is
    // stored.
    EXPECT_EQ(s.st.UI, (std::map<std::string, bool>{{"compact", true}}));
    EXPECT_EQ(s.st.Language, "de");
    // A flag the request didn't name stays unset, which is different from false: the default still
    // applies to it.
    EXPECT_FALSE(s.st.Hotkey.has_value());
    EXPECT_FALSE(s.st.SiteIcons.has_value());
    // Memory and file must agree after an accepted request.
    EXPECT_EQ(loadSettings(s.path), s.st);

    // Zeros, empty texts and absent flags leave everything as it is; an empty language means automatic.
    settings before = s.st;
    // Zero, an empty sort and null count as not given, so they are neither stored nor refused as
    // unsupported.
    ASSERT_TRUE(call("set-prefs", R"({"autoLockMinutes":0,"clipboardSeconds":0,"sort":"","hotkey":null})"));
    EXPECT_EQ(s.st, before);
    // Language differs from sort here: an empty text is a real value and replaces "de".
    ASSERT_TRUE(call("set-prefs", R"({"language":""})"));
    EXPECT_EQ(s.st.Language, "");
    EXPECT_EQ(loadSettings(s.path).Language, "");
    EXPECT_TRUE(calls.empty());
}

TEST_F(PrefsTest, SetPrefsAnswersTheView) {
    auto r = call("set-prefs", R"({"siteIcons":true,"ui":{"group":false}})");
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->contains("prefs"));
    // The view is the whole answer, under one key, so a client can redraw from it without a second
    // request.
    EXPECT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)["prefs"], prefsView(s));
    EXPECT_EQ((*r)["prefs"]["siteIcons"], true);
    // Becomes true once the user has chosen either way; the last test shows the same for a choice
    // of false.
    EXPECT_EQ((*r)["prefs"]["siteIconsAsked"], true);
    EXPECT_EQ((*r)["prefs"]["ui"]["group"], false);
}

// Each case sends two requests and compares the calls of both together. Repeating "off" gives one
// call, off then on gives two, and without a tray there are none.
TEST_F(PrefsTest, HotkeyChangeReachesTheTrayOnlyWhenItChanged) {
    struct {
        bool tray;
        const char* first;
        const char* second;
        std::vector<std::string> want;
    } cases[] = {
        {true, R"({"hotkey":false})", R"({"hotkey":false})", {"hotkey:off"}},
        {true, R"({"hotkey":true})", R"({"hotkey":false})", {"hotkey:off"}},  // absent already meant on
        {true, R"({"hotkey":false})", R"({"hotkey":true})", {"hotkey:off", "hotkey:on"}},
        {false, R"({"hotkey":false})", R"({"hotkey":true})", {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.first + std::string(" then ") + c.second);
        // No settings file exists at that path, so this returns the defaults and each case starts
        // with the hotkey unset. s.path is not touched, so saving still goes to the scratch
        // folder.
        s.st = loadSettings("/nonexistent/vault.json");
        s.trayOK = c.tray;
        calls.clear();
        ASSERT_TRUE(call("set-prefs", c.first));
        auto r = call("set-prefs", c.second);
        ASSERT_TRUE(r);
        EXPECT_EQ(calls, c.want);
        // The view follows the setting even when there is no tray to act on it.
        EXPECT_EQ((*r)["prefs"]["hotkey"], s.st.hotkeyOn());
    }
}

TEST_F(PrefsTest, StartWithWindows) {
    ASSERT_TRUE(call("set-prefs", R"({"startWithWindows":true})"));
    EXPECT_EQ(calls, (std::vector<std::string>{"autostart:on"}));
    // The view asks the startup effect for this value, and the recorder turned it on in the call
    // above.
    EXPECT_EQ(prefsView(s)["startWithWindows"], true);
    // Turning it off is allowed in portable mode, and the view never shows it on there.
    portable = true;
    autostart = true;
    // The entry is on, but portable mode hides it in the view.
    EXPECT_EQ(prefsView(s)["startWithWindows"], false);
    ASSERT_TRUE(call("set-prefs", R"({"startWithWindows":false})"));
    EXPECT_EQ(calls.back(), "autostart:off");
}

// The program's own startup effect, not a recorder: on Linux the autostart file in a private
// configuration folder, on Windows the Run value in the test prefix's registry.
TEST_F(PrefsTest, StartWithWindowsChangesTheRealStartupEntry) {
    // Only the two startup effects become the real ones; the other effects stay recorders.
    PrefEffects real = defaultPrefEffects();
    prefEffects().autostartEnabled = real.autostartEnabled;
    prefEffects().setAutostart = real.setAutostart;
#ifndef _WIN32
    const char* was = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the text getenv returned. `was` is used later only to
    // tell whether the variable was set at all.
    std::string saved = was ? was : "";
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
#endif
    // A startup entry that already existed would make the checks below meaningless, so the test
    // stops here.
    ASSERT_FALSE(desktop::autostartEnabled());
    ASSERT_TRUE(call("set-prefs", R"({"startWithWindows":true})"));
    EXPECT_TRUE(desktop::autostartEnabled());
    EXPECT_EQ(prefsView(s)["startWithWindows"], true);
#ifndef _WIN32
    std::string entry = zarn::testing::readText(dir / "config" / "autostart" / "zarn.desktop");
    // The closing quote before --tray shows that the program path is quoted, and the line break
    // that nothing follows the flag.
    EXPECT_NE(entry.find("\" --tray\n"), std::string::npos) << entry;
#endif
    ASSERT_TRUE(call("set-prefs", R"({"startWithWindows":false})"));
    EXPECT_FALSE(desktop::autostartEnabled());
    EXPECT_EQ(prefsView(s)["startWithWindows"], false);
#ifndef _WIN32
    // A variable that was unset is removed again instead of being left as an empty text.
    if (was) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
#endif
}

// The startup entry is changed before anything is saved, so its failure rejects the whole request:
// the valid auto-lock time of 10 isn't kept either and stays at 5.
TEST_F(PrefsTest, FailedStartupChangeChangesNothingElse) {
    autostartResult = fail("access denied");
    auto r = call("set-prefs", R"({"startWithWindows":true,"hotkey":false,"autoLockMinutes":10})");
    ASSERT_FALSE(r);
    // The request was valid and the system failed, hence internal and not invalid.
    EXPECT_EQ(r.error().kind, ErrKind::internal);
    EXPECT_EQ(r.error().msg, "could not change startup setting: access denied");
    EXPECT_EQ(s.st.AutoLockMin, 5);
    EXPECT_FALSE(fileWritten());
    // The attempt itself is recorded, and nothing after it ran.
    EXPECT_EQ(calls, (std::vector<std::string>{"autostart:on"}));
}

TEST_F(PrefsTest, BrowserFillSetsUpOrTearsDownTheBridge) {
    ASSERT_TRUE(call("set-prefs", R"({"browserFill":true})"));
    // Turning it on writes the extension folder first and then sets up the bridge. The native host
    // isn't registered through this effect; turning it off does unregister it, again before
    // bridgeSetup.
    EXPECT_EQ(calls, (std::vector<std::string>{"writeExtension", "bridgeSetup"}));
    calls.clear();
    ASSERT_TRUE(call("set-prefs", R"({"browserFill":false})"));
    EXPECT_EQ(calls, (std::vector<std::string>{"registerNativeHost:off", "bridgeSetup"}));
    EXPECT_EQ(s.st.BrowserFill, false);
}

// Unlike the startup entry, the extension folder is written after the settings are saved. The
// request answers an error, yet browserFill stays on in memory and on disk.
TEST_F(PrefsTest, FailedExtensionFolderKeepsTheSetting) {
    extensionResult = fail("disk full");
    auto r = call("set-prefs", R"({"browserFill":true})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrKind::internal);
    EXPECT_EQ(r.error().msg, "couldn't set up the extension folder: disk full");
    EXPECT_EQ(s.st.BrowserFill, true);
    EXPECT_EQ(loadSettings(s.path).BrowserFill, true);
}

TEST_F(PrefsTest, TurningOffHintsAndIconsDropsTheirCaches) {
    ASSERT_TRUE(call("set-prefs", R"({"twoFAHints":true,"siteIcons":true})"));
    // Turning the two on has nothing to drop; the caches go only when they are turned off, the 2FA
    // one first.
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(call("set-prefs", R"({"twoFAHints":false,"siteIcons":false})"));
    EXPECT_EQ(calls, (std::vector<std::string>{"dropTwoFACache", "dropSiteIcons"}));
}

TEST_F(PrefsTest, FailedSettingsWriteAnswersItsErrorAndRunsNoEffects) {
    // A plain file stands where the settings folder would have to be, so saving must fail.
    zarn::testing::writeText(dir / "blocker", "x");
    s.path = (dir / "blocker" / "vault.json").string();
    // With a tray the hotkey change would reach it, so the empty `calls` below proves that the
    // failed save stopped the effect.
    s.trayOK = true;
    settings before = s.st;
    auto r = call("set-prefs", R"({"hotkey":false,"browserFill":true,"siteIcons":false})");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().msg.starts_with("could not save settings: ")) << r.error().msg;
    // The new values must not stay in memory when they couldn't be saved, or they would be lost at
    // the next start.
    EXPECT_EQ(s.st, before);
    EXPECT_TRUE(calls.empty());

    auto t = call("set-theme", R"({"theme":"blue"})");
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().msg.starts_with("could not save settings: "));
    // The default theme is still in place, so set-theme keeps the same rule.
    EXPECT_EQ(s.st.Theme, "green");
}

TEST_F(PrefsTest, ViewHasItsTwentyKeysInOrder) {
    auto v = prefsView(s);
    std::vector<std::string> keys;
    // ojson keeps keys in the order they were added, so this loop sees the order a client
    // receives.
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"autoLockMinutes",
                                              "clipboardSeconds",
                                              "lockWithWindows",
                                              "hotkey",
                                              "helloUnlock",
                                              "startWithWindows",
                                              "portable",
                                              "packaged",
                                              "sort",
                                              "themedCursor",
                                              "siteIcons",
                                              "siteIconsAsked",
                                              "ui",
                                              "twoFAHints",
                                              "browserFill",
                                              "extensionDir",
                                              "extensionUsed",
                                              "extensionVersion",
                                              "version",
                                              "language"}));
    // The view of a new vault. The three "ui" flags appear with their defaults although none is
    // stored, and siteIconsAsked is false because no choice was made. The version is written out
    // here, so it has to change together with the program's.
    EXPECT_EQ(v, ojson::parse(R"({"autoLockMinutes":5,"clipboardSeconds":20,"lockWithWindows":true,"hotkey":true,
        "helloUnlock":false,"startWithWindows":false,"portable":false,"packaged":false,"sort":"","themedCursor":true,
        "siteIcons":false,"siteIconsAsked":false,"ui":{"compact":false,"group":true,"headers":true},
        "twoFAHints":false,"browserFill":false,"extensionDir":"/ext","extensionUsed":"","extensionVersion":"",
        "version":"1.3.1","language":""})"));

    // Until the extension has connected, its time and version are empty texts, as above; with a
    // time set, the view formats it as local RFC 3339.
    s.bridge.used = std::chrono::system_clock::now();
    s.bridge.extVersion = "1.3.0";
    // An explicit false: siteIcons looks the same as before, but siteIconsAsked turns true, which
    // tells a refusal from a question never put.
    s.st.SiteIcons = false;
    v = prefsView(s);
    EXPECT_EQ(v["extensionUsed"], rfc3339Local(s.bridge.used));
    EXPECT_EQ(v["extensionVersion"], "1.3.0");
    EXPECT_EQ(v["siteIcons"], false);
    EXPECT_EQ(v["siteIconsAsked"], true);
}
