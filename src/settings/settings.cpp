#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "desktop/files.h"
#include "util/json_parse.h"
#include "util/paths.h"

namespace zarn {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

const std::vector<std::string> themes = {"orange", "blue",    "purple", "green", "amber",
                                         "mono",   "crimson", "cyan",   "custom"};
const std::vector<int> autoLockOpts = {1, 2, 5, 10, 15, 30, 60};
const std::vector<int> clipboardOpts = {10, 20, 30, 60, 90};
const std::vector<std::string> languages = {"", "en", "es", "fr", "de"};
const std::map<std::string, bool> uiDefaults = {{"group", true}, {"headers", true}, {"compact", false}};

namespace {

template <class T>
bool contains(const std::vector<T>& list, const T& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Each reader takes the value when it has the right type and leaves the field alone otherwise.
void readText(const json& doc, const char* key, std::string& out) {
    if (auto it = doc.find(key); it != doc.end() && it->is_string()) out = it->get<std::string>();
}

void readInt(const json& doc, const char* key, int& out) {
    auto it = doc.find(key);
    if (it == doc.end()) return;
    if (it->is_number_unsigned()) {
        if (it->get<uint64_t>() <= uint64_t(std::numeric_limits<int>::max())) out = int(it->get<uint64_t>());
    } else if (it->is_number_integer()) {
        auto v = it->get<int64_t>();
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) out = int(v);
    }
}

void readFlag(const json& doc, const char* key, std::optional<bool>& out) {
    if (auto it = doc.find(key); it != doc.end() && it->is_boolean()) out = it->get<bool>();
}

// A switch that is not a flag is dropped; the other switches are kept.
void readSwitches(const json& doc, const char* key, std::map<std::string, bool>& out) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_object()) return;
    for (auto sw = it->begin(); sw != it->end(); ++sw)
        if (sw->is_boolean()) out[sw.key()] = sw->get<bool>();
}

double linear(int channel) {
    double s = channel / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

}  // namespace

std::map<std::string, bool> settings::uiView() const {
    auto view = uiDefaults;
    for (auto& [name, on] : view)
        if (auto it = UI.find(name); it != UI.end()) on = it->second;
    return view;
}

bool matchesHexColor(std::string_view text) {
    return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), isHexDigit);
}

std::string settingsPath(const std::string& vaultPath) {
    return utf8Of(pathOf(vaultPath).parent_path() / "settings.json");
}

settings parseSettings(std::string_view text) {
    settings st;
    auto parsed = parseJSON<json>(text);
    if (!parsed || !parsed->is_object()) return st;
    const json& doc = *parsed;
    readText(doc, "theme", st.Theme);
    readText(doc, "custom", st.Custom);
    readText(doc, "mode", st.Mode);
    readInt(doc, "autoLockMinutes", st.AutoLockMin);
    readInt(doc, "clipboardSeconds", st.ClipSec);
    readFlag(doc, "lockWithWindows", st.LockWithWindows);
    readFlag(doc, "hotkey", st.Hotkey);
    readText(doc, "lastBackup", st.LastBackup);
    readFlag(doc, "helloUnlock", st.HelloUnlock);
    readText(doc, "sort", st.Sort);
    readFlag(doc, "themedCursor", st.Cursor);
    readFlag(doc, "siteIcons", st.SiteIcons);
    readSwitches(doc, "ui", st.UI);
    readFlag(doc, "twoFAHints", st.TwoFAHints);
    readFlag(doc, "browserFill", st.BrowserFill);
    readText(doc, "language", st.Language);
    return st;
}

void normaliseSettings(settings& st) {
    if (matchesHexColor(st.Custom))
        std::transform(st.Custom.begin(), st.Custom.end(), st.Custom.begin(),
                       [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
    else st.Custom.clear();
    if (!contains(themes, st.Theme) || (st.Theme == "custom" && st.Custom.empty())) st.Theme = "green";
    if (st.Mode != "light") st.Mode = "dark";
    if (!contains(autoLockOpts, st.AutoLockMin)) st.AutoLockMin = 5;
    if (!contains(clipboardOpts, st.ClipSec)) st.ClipSec = 20;
    if (!contains(languages, st.Language)) st.Language.clear();
}

settings loadSettings(const std::string& vaultPath) {
    settings st;
    std::ifstream in(pathOf(settingsPath(vaultPath)), std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        st = parseSettings(text.str());
    }
    normaliseSettings(st);
    return st;
}

std::string settingsText(const settings& st) {
    ojson doc = ojson::object();
    auto text = [&](const char* key, const std::string& v) {
        if (!v.empty()) doc[key] = v;
    };
    auto number = [&](const char* key, int v) {
        if (v != 0) doc[key] = v;
    };
    auto flag = [&](const char* key, const std::optional<bool>& v) {
        if (v) doc[key] = *v;
    };
    doc["theme"] = st.Theme;
    text("custom", st.Custom);
    text("mode", st.Mode);
    number("autoLockMinutes", st.AutoLockMin);
    number("clipboardSeconds", st.ClipSec);
    flag("lockWithWindows", st.LockWithWindows);
    flag("hotkey", st.Hotkey);
    text("lastBackup", st.LastBackup);
    flag("helloUnlock", st.HelloUnlock);
    text("sort", st.Sort);
    flag("themedCursor", st.Cursor);
    flag("siteIcons", st.SiteIcons);
    if (!st.UI.empty()) doc["ui"] = st.UI;  // a std::map: switches in sorted order
    flag("twoFAHints", st.TwoFAHints);
    flag("browserFill", st.BrowserFill);
    text("language", st.Language);
    return doc.dump(2, ' ', false, ojson::error_handler_t::replace);
}

Status writeSettings(const settings& st, const std::string& vaultPath) {
    if (auto r = writeFileAtomic(settingsPath(vaultPath), settingsText(st)); !r)
        return failWrap("could not save settings: ", r.error());
    return {};
}

Status updateSettings(settings& st, const std::string& vaultPath, const std::function<void(settings&)>& change) {
    settings old = st;
    change(st);
    if (auto r = writeSettings(st, vaultPath); !r) {
        st = std::move(old);
        return r;
    }
    return {};
}

std::string inkFor(const std::string& color) {
    if (!matchesHexColor(color)) return "#0A0A0A";
    auto channel = [&](size_t at) { return hexValue(color[at]) * 16 + hexValue(color[at + 1]); };
    double L = 0.2126 * linear(channel(1)) + 0.7152 * linear(channel(3)) + 0.0722 * linear(channel(5));
    double l = L + 0.05;
    return l / 0.0533 >= 1.05 / l ? "#0A0A0A" : "#FFFFFF";
}

}  // namespace zarn
