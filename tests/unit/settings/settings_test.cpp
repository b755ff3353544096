#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "api/web.h"
#include "settings/settings.h"
#include "temp_dir.h"

namespace zarn {
// Failures show the record as its file text.
void PrintTo(const settings& st, std::ostream* os) { *os << settingsText(st); }
}  // namespace zarn

using namespace zarn;
using zarn::testing::TempDir;

namespace {

settings defaults() {
    settings st;
    st.Theme = "green";
    st.Mode = "dark";
    st.AutoLockMin = 5;
    st.ClipSec = 20;
    return st;
}

struct LoadCase {
    const char* name;
    std::optional<std::string> file;        // none: no settings file at all
    std::function<void(settings&)> expect;  // applied to the defaults
};

const LoadCase loadCases[] = {
    {"no file gives the defaults", std::nullopt, [](settings&) {}},
    {"text that is not JSON gives the defaults", R"({"mode":"light","autoLockMinutes":30)", [](settings&) {}},
    {"trailing text after the object is not JSON", R"({"mode":"light"} x)", [](settings&) {}},
    {"a JSON list gives the defaults", R"([{"mode":"light"}])", [](settings&) {}},
    {"an empty object gives the defaults", "{}", [](settings&) {}},
    {"every value taken as stored",
     R"({"theme":"custom","custom":"#22C55E","mode":"light","autoLockMinutes":60,"clipboardSeconds":90,
        "lockWithWindows":false,"hotkey":false,"lastBackup":"2026-12-01T10:00:00+01:00","helloUnlock":true,
        "sort":"recent","themedCursor":false,"siteIcons":true,"ui":{"compact":true,"group":false},
        "twoFAHints":true,"browserFill":true,"language":"fr"})",
     [](settings& st) {
         st.Theme = "custom";
         st.Custom = "#22C55E";
         st.Mode = "light";
         st.AutoLockMin = 60;
         st.ClipSec = 90;
         st.LockWithWindows = false;
         st.Hotkey = false;
         st.LastBackup = "2026-12-01T10:00:00+01:00";
         st.HelloUnlock = true;
         st.Sort = "recent";
         st.Cursor = false;
         st.SiteIcons = true;
         st.UI = {{"compact", true}, {"group", false}};
         st.TwoFAHints = true;
         st.BrowserFill = true;
         st.Language = "fr";
     }},
    {"custom theme without a colour falls back to green", R"({"theme":"custom"})", [](settings&) {}},
    {"custom theme whose colour is cleared falls back to green", R"({"theme":"custom","custom":"#22C55"})",
     [](settings&) {}},
    {"lower-case colour is upper-cased", R"({"theme":"custom","custom":"#22c55e"})",
     [](settings& st) {
         st.Theme = "custom";
         st.Custom = "#22C55E";
     }},
    {"colour kept under another theme", R"({"theme":"blue","custom":"#abcdef"})",
     [](settings& st) {
         st.Theme = "blue";
         st.Custom = "#ABCDEF";
     }},
    {"five digits are cleared", R"({"theme":"blue","custom":"#22C55"})", [](settings& st) { st.Theme = "blue"; }},
    {"seven digits are cleared", R"({"custom":"#22C55E0"})", [](settings&) {}},
    {"no hash is cleared", R"({"custom":"22C55E0"})", [](settings&) {}},
    {"a non-hex digit is cleared", R"({"custom":"#22C55G"})", [](settings&) {}},
    {"a line end after the colour is cleared", R"({"custom":"#22C55E\n"})", [](settings&) {}},
    {"unknown theme becomes green", R"({"theme":"pink"})", [](settings&) {}},
    {"theme names are exact", R"({"theme":"Blue"})", [](settings&) {}},
    {"every table theme is kept", R"({"theme":"crimson"})", [](settings& st) { st.Theme = "crimson"; }},
    {"mode other than light becomes dark", R"({"mode":"Light"})", [](settings&) {}},
    {"auto-lock outside the table becomes 5", R"({"autoLockMinutes":7})", [](settings&) {}},
    {"auto-lock 0 becomes 5", R"({"autoLockMinutes":0})", [](settings&) {}},
    {"auto-lock negative becomes 5", R"({"autoLockMinutes":-5})", [](settings&) {}},
    {"auto-lock beyond an int becomes 5", R"({"autoLockMinutes":4294967301})", [](settings&) {}},
    {"auto-lock in the table is kept", R"({"autoLockMinutes":1})", [](settings& st) { st.AutoLockMin = 1; }},
    {"clipboard outside the table becomes 20", R"({"clipboardSeconds":45})", [](settings&) {}},
    {"clipboard in the table is kept", R"({"clipboardSeconds":10})", [](settings& st) { st.ClipSec = 10; }},
    {"unknown language becomes automatic", R"({"language":"it"})", [](settings&) {}},
    {"language codes are exact", R"({"language":"DE"})", [](settings&) {}},
    {"sort and last backup stay as read", R"({"sort":"sideways","lastBackup":"whenever"})",
     [](settings& st) {
         st.Sort = "sideways";
         st.LastBackup = "whenever";
     }},
    {"unknown switch names stay as read", R"({"ui":{"beta":true}})",
     [](settings& st) {
         st.UI = {{"beta", true}};
     }},
    {"a stored false flag is not absent", R"({"siteIcons":false})", [](settings& st) { st.SiteIcons = false; }},
    {"null values are absent", R"({"hotkey":null,"theme":null,"mode":"light"})",
     [](settings& st) { st.Mode = "light"; }},
    // A value of the wrong type empties only its own setting.
    {"wrong-typed text", R"({"theme":5,"mode":"light","custom":true,"language":["de"],"sort":1,"lastBackup":{}})",
     [](settings& st) { st.Mode = "light"; }},
    {"wrong-typed numbers", R"({"autoLockMinutes":"10","clipboardSeconds":30.0,"mode":"light"})",
     [](settings& st) { st.Mode = "light"; }},
    {"wrong-typed flags",
     R"({"lockWithWindows":"no","hotkey":0,"helloUnlock":"true","themedCursor":[],"siteIcons":1,
        "twoFAHints":"x","browserFill":{},"mode":"light"})",
     [](settings& st) { st.Mode = "light"; }},
    {"a switch that is not a flag is dropped, the others kept", R"({"ui":{"compact":true,"group":"off"}})",
     [](settings& st) {
         st.UI = {{"compact", true}};
     }},
    {"switches that are not an object", R"({"ui":["compact"],"hotkey":false})",
     [](settings& st) { st.Hotkey = false; }},
};

}  // namespace

TEST(LoadSettings, NormalisesEveryRule) {
    for (const auto& c : loadCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto vault = dir / "vault.json";
        if (c.file) zarn::testing::writeText(dir / "settings.json", *c.file);
        settings want = defaults();
        c.expect(want);
        EXPECT_EQ(loadSettings(vault.string()), want);
    }
}

TEST(LoadSettings, FileIsTheOneBesideTheVault) {
    TempDir dir;
    zarn::testing::writeText(dir / "settings.json", R"({"mode":"light"})");
    zarn::testing::writeText(dir / "sub" / "settings.json", R"({"mode":"dark","theme":"blue"})");
    EXPECT_EQ(loadSettings((dir / "vault.json").string()).Mode, "light");
    EXPECT_EQ(loadSettings((dir / "sub" / "other.json").string()).Theme, "blue");
    EXPECT_EQ(settingsPath((dir / "vault.json").string()), (dir / "settings.json").string());
}

TEST(SettingsText, DefaultsGiveTheFourKeysInOrder) {
    EXPECT_EQ(settingsText(loadSettings("/nonexistent/zarn/vault.json")),
              "{\n  \"theme\": \"green\",\n  \"mode\": \"dark\",\n  \"autoLockMinutes\": 5,\n"
              "  \"clipboardSeconds\": 20\n}");
}

TEST(SettingsText, EveryKeyInFieldOrderAndBackAgain) {
    settings st = defaults();
    st.Theme = "custom";
    st.Custom = "#22C55E";
    st.LockWithWindows = false;
    st.Hotkey = true;
    st.LastBackup = "2026-12-01T10:00:00+01:00";
    st.HelloUnlock = false;
    st.Sort = "name";
    st.Cursor = false;
    st.SiteIcons = false;
    st.UI = {{"headers", false}, {"compact", true}};
    st.TwoFAHints = false;
    st.BrowserFill = false;
    st.Language = "es";
    std::string want = R"({
  "theme": "custom",
  "custom": "#22C55E",
  "mode": "dark",
  "autoLockMinutes": 5,
  "clipboardSeconds": 20,
  "lockWithWindows": false,
  "hotkey": true,
  "lastBackup": "2026-12-01T10:00:00+01:00",
  "helloUnlock": false,
  "sort": "name",
  "themedCursor": false,
  "siteIcons": false,
  "ui": {
    "compact": true,
    "headers": false
  },
  "twoFAHints": false,
  "browserFill": false,
  "language": "es"
})";
    EXPECT_EQ(settingsText(st), want);
    EXPECT_EQ(parseSettings(want), st);
}

TEST(SettingsText, EmptyAndZeroValuesAreLeftOut) {
    settings st;  // nothing set, not even normalised
    EXPECT_EQ(settingsText(st), "{\n  \"theme\": \"\"\n}");
}

TEST(WriteSettings, WritesBesideTheVaultAndReadsBack) {
    TempDir dir;
    std::string vault = (dir / "vault.json").string();
    settings st = loadSettings(vault);
    ASSERT_TRUE(updateSettings(st, vault, [](settings& next) {
        next.Mode = "light";
        next.Hotkey = false;
    }));
    EXPECT_EQ(zarn::testing::readText(dir / "settings.json"),
              "{\n  \"theme\": \"green\",\n  \"mode\": \"light\",\n  \"autoLockMinutes\": 5,\n"
              "  \"clipboardSeconds\": 20,\n  \"hotkey\": false\n}");
    EXPECT_EQ(loadSettings(vault), st);
}

TEST(WriteSettings, FailedWriteKeepsTheOldSettings) {
    TempDir dir;
    zarn::testing::writeText(dir / "blocker", "a file where the vault's folder should be");
    std::string vault = (dir / "blocker" / "vault.json").string();
    settings st = loadSettings(vault);
    settings before = st;
    auto r = updateSettings(st, vault, [](settings& next) { next.Mode = "light"; });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().msg.starts_with("could not save settings: ")) << r.error().msg;
    EXPECT_EQ(r.error().kind, ErrKind::internal);  // answered as 500
    EXPECT_EQ(st, before);
    EXPECT_FALSE(writeSettings(st, vault));
}

TEST(UiView, DefaultsOverriddenByStoredSwitchesOfTheSameName) {
    settings st;
    EXPECT_EQ(st.uiView(), (std::map<std::string, bool>{{"compact", false}, {"group", true}, {"headers", true}}));
    st.UI = {{"group", false}, {"beta", true}};
    EXPECT_EQ(st.uiView(), (std::map<std::string, bool>{{"compact", false}, {"group", false}, {"headers", true}}));
}

TEST(ReadingFunctions, AbsentMeansTheDefault) {
    settings st;
    EXPECT_TRUE(st.lockWithWindows());
    EXPECT_TRUE(st.hotkeyOn());
    EXPECT_FALSE(st.helloOn());
    EXPECT_TRUE(st.cursorOn());
    EXPECT_FALSE(st.siteIconsOn());
    EXPECT_FALSE(st.browserFillOn());
    st.LockWithWindows = st.Hotkey = st.Cursor = false;
    st.HelloUnlock = st.SiteIcons = st.BrowserFill = true;
    EXPECT_FALSE(st.lockWithWindows());
    EXPECT_FALSE(st.hotkeyOn());
    EXPECT_TRUE(st.helloOn());
    EXPECT_FALSE(st.cursorOn());
    EXPECT_TRUE(st.siteIconsOn());
    EXPECT_TRUE(st.browserFillOn());
}

TEST(InkFor, PicksTheInkThatReadsBetter) {
    struct {
        const char* color;
        const char* ink;
    } cases[] = {
        {"#22C55E", "#0A0A0A"}, {"#FFFFFF", "#0A0A0A"}, {"#808080", "#0A0A0A"}, {"#000000", "#FFFFFF"},
        {"#777777", "#FFFFFF"}, {"#DC2626", "#FFFFFF"}, {"#22c55e", "#0A0A0A"}, {"#dc2626", "#FFFFFF"},
    };
    for (auto& c : cases) EXPECT_EQ(inkFor(c.color), c.ink) << c.color;
}

TEST(OpeningTag, FollowsTheLoadedSettings) {
    struct {
        const char* file;
        const char* tag;
    } cases[] = {
        {R"({"theme":"custom","custom":"#22c55e"})",
         R"(<html lang="en" data-lang="" data-mode="native" data-theme="dark" data-accent="custom" data-custom="#22C55E" style="--c:#22C55E;--accent-ink:#0A0A0A")"},
        {R"({"theme":"custom","custom":"#dc2626","mode":"light","language":"de","themedCursor":false})",
         R"(<html lang="de" data-lang="de" data-mode="native" data-theme="light" data-accent="custom" data-cursor="off" data-custom="#DC2626" style="--c:#DC2626;--accent-ink:#FFFFFF")"},
        {R"({"theme":"blue","custom":"#22C55E","themedCursor":true})",
         R"(<html lang="en" data-lang="" data-mode="native" data-theme="dark" data-accent="blue" data-custom="#22C55E")"},
        {R"({"theme":"custom","custom":"#22C55"})",
         R"(<html lang="en" data-lang="" data-mode="native" data-theme="dark" data-accent="green")"},
    };
    for (auto& c : cases) {
        TempDir dir;
        zarn::testing::writeText(dir / "settings.json", c.file);
        EXPECT_EQ(openingTag(loadSettings((dir / "vault.json").string())), c.tag) << c.file;
    }
}
