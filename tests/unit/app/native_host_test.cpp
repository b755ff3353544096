// The native host's framing and caller check, its manifest, and writing the extension's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "bridge/bridge_files.h"
#include "bridge/embedded_tree.h"
#include "app/native_host.h"
#include "desktop/files.h"
#include "vault/scratch_env.h"

namespace zarn {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// An in-memory browser: what the host reads, and the messages it wrote.
struct Pipe {
    std::string in;
    size_t at = 0;
    std::string out;
    size_t reads = 0;
    nativeIO io() {
        return {[this](char* buf, size_t n) -> long {
                    ++reads;
                    size_t k = std::min(n, in.size() - at);
                    std::copy_n(in.data() + at, k, buf);
                    at += k;
                    return long(k);
                },
                [this](std::string_view b) {
                    out.append(b);
                    return true;
                }};
    }
    void send(const std::string& body) { send(uint32_t(body.size()), body); }
    void send(uint32_t len, const std::string& body) {
        for (int i = 0; i < 4; ++i) in.push_back(char(len >> (8 * i) & 0xff));
        in += body;
    }
    std::vector<nlohmann::json> messages() const {
        std::vector<nlohmann::json> all;
        for (size_t i = 0; i + 4 <= out.size();) {
            uint32_t n = uint8_t(out[i]) | uint8_t(out[i + 1]) << 8 | uint8_t(out[i + 2]) << 16 |
                         uint32_t(uint8_t(out[i + 3])) << 24;
            all.push_back(nlohmann::json::parse(out.substr(i + 4, n)));
            i += 4 + n;
        }
        return all;
    }
};

const std::string ownOrigin = "chrome-extension://" + std::string(extensionIDs[1]);

TEST(NativeHost, CallerCheck) {
    TempDir dir;
    ScopedEnv bridge("ZARN_BRIDGE", dir / "none.json");
    for (const std::string& origin :
         {ownOrigin, ownOrigin + "/", "chrome-extension://" + std::string(extensionIDs[0]) + "/"}) {
        Pipe p;
        p.send(R"({"type":"logins","url":"https://example.com"})");
        EXPECT_TRUE(runNativeHost(p.io(), origin)) << origin;
        auto m = p.messages();
        ASSERT_EQ(m.size(), 1u) << origin;
        EXPECT_EQ(m[0], (nlohmann::json{{"state", "off"}})) << origin;
    }
    Pipe foreign;
    foreign.send(R"({"type":"logins"})");
    auto r = runNativeHost(foreign.io(), "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "unknown extension chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/");
    EXPECT_EQ(foreign.reads, 0u);
    auto m = foreign.messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], (nlohmann::json{{"state", "error"}, {"error", "This extension isn't allowed to use Zarn."}}));
}

TEST(NativeHost, Framing) {
    TempDir dir;
    ScopedEnv bridge("ZARN_BRIDGE", dir / "none.json");
    std::string big = R"({"type":"fill","url":"https://example.com"})";
    big.resize(65536, ' ');
    struct Case {
        const char* what;
        std::function<void(Pipe&)> feed;
        bool ok;
        size_t answers;
    } cases[] = {
        {"largest message", [&](Pipe& p) { p.send(big); }, true, 1},
        {"one byte too many", [&](Pipe& p) { p.send(65537, big + " "); }, false, 0},
        {"bad JSON, then a good one",
         [](Pipe& p) {
             p.send("{nope");
             p.send(R"({"type":"check"})");
         },
         true, 2},
        {"nested value", [](Pipe& p) { p.send(R"({"type":{"a":[1]}})"); }, true, 1},
        {"end inside the prefix", [](Pipe& p) { p.in = "\x05\x00"; }, true, 0},
        {"message cut short", [](Pipe& p) { p.send(10, "{}"); }, false, 0},
        {"no input", [](Pipe&) {}, true, 0},
    };
    for (auto& c : cases) {
        Pipe p;
        c.feed(p);
        EXPECT_EQ(bool(runNativeHost(p.io(), ownOrigin)), c.ok) << c.what;
        EXPECT_EQ(p.messages().size(), c.answers) << c.what;
    }
    Pipe bad;
    bad.send("[1]");
    (void)runNativeHost(bad.io(), ownOrigin);
    EXPECT_EQ(bad.messages().at(0), (nlohmann::json{{"state", "error"}, {"error", "bad request"}}));
}

TEST(NativeHost, StaleBridgeFileAnswersOff) {
    TempDir dir;
    ScopedEnv bridge("ZARN_BRIDGE", dir / "bridge.json");
    // A crashed application's file: nobody listens on its port any more.
    testing::writeText(dir / "bridge.json", R"({"pid":1,"port":1,"token":"00"})");
    bridgeReq r;
    r.Type = "fill";
    r.URL = "https://example.com";
    EXPECT_EQ(relay(r), (nlohmann::ordered_json{{"state", "off"}}));
}

TEST(NativeHost, Manifest) {
    std::string want = "{\n  \"allowed_origins\": [\n    \"chrome-extension://" + std::string(extensionIDs[0]) +
                       "/\",\n    \"chrome-extension://" + std::string(extensionIDs[1]) +
                       "/\"\n  ],\n  \"description\": \"Zarn password manager\",\n  \"name\": \"com.zarn.bridge\",\n"
                       "  \"path\": \"C:\\\\Zarn\\\\Zarn.exe\",\n  \"type\": \"stdio\"\n}";
    EXPECT_EQ(nativeManifest("C:\\Zarn\\Zarn.exe"), want);
}

TEST(Extension, CarriesEveryFileTheBrowserLoads) {
    std::set<std::string> paths;
    for (const auto& e : extensionTree) paths.insert(std::string(e.path));
    const std::set<std::string> want = {"manifest.json",
                                        "background.js",
                                        "content.js",
                                        "page.js",
                                        "popup.html",
                                        "popup.css",
                                        "popup.js",
                                        "shared.js",
                                        "strings.js",
                                        "_locales",
                                        "_locales/de",
                                        "_locales/de/messages.json",
                                        "_locales/en",
                                        "_locales/en/messages.json",
                                        "_locales/es",
                                        "_locales/es/messages.json",
                                        "_locales/fr",
                                        "_locales/fr/messages.json",
                                        "icons",
                                        "icons/icon-16.png",
                                        "icons/icon-32.png",
                                        "icons/icon-48.png",
                                        "icons/icon-128.png"};
    EXPECT_EQ(paths, want);
}

TEST(Extension, ManifestCarriesTheVersion) {
    auto manifest = std::find_if(extensionTree.begin(), extensionTree.end(),
                                 [](const embeddedEntry& e) { return e.path == "manifest.json"; });
    ASSERT_NE(manifest, extensionTree.end());
    EXPECT_EQ(nlohmann::json::parse(manifest->bytes)["version"], "1.3.1");
}

TEST(Extension, WritesOnlyWhatChanged) {
    TempDir dir;
    std::string ext = dir / "extension";
    ASSERT_TRUE(writeExtensionTo(ext));
    size_t files = 0;
    for (const auto& e : extensionTree) {
        auto p = std::filesystem::path(ext) / e.path;
        if (e.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(p)) << e.path;
            continue;
        }
        ++files;
        EXPECT_EQ(testing::readText(p), e.bytes) << e.path;
    }
    ASSERT_GT(files, 0u);
    // Full-resolution times: std::filesystem keeps whole seconds in the Windows build.
    auto manifest = std::filesystem::path(ext) / "manifest.json";
    // A file the user changed is put back; one that is right is not touched.
    testing::writeText(std::filesystem::path(ext) / "manifest.json", "changed");
    auto changed = *fileModTime(manifest.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(writeExtensionTo(ext));
    EXPECT_NE(testing::readText(manifest), "changed");
    auto rewritten = *fileModTime(manifest.string());
    EXPECT_NE(rewritten, changed);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    testing::writeText(std::filesystem::path(ext) / "mine.txt", "kept");
    ASSERT_TRUE(writeExtensionTo(ext));
    EXPECT_EQ(*fileModTime(manifest.string()), rewritten);
    EXPECT_EQ(testing::readText(std::filesystem::path(ext) / "mine.txt"), "kept");

    removeExtensionFrom(ext);
    EXPECT_FALSE(std::filesystem::exists(manifest));
    EXPECT_EQ(testing::readText(std::filesystem::path(ext) / "mine.txt"), "kept");
    std::filesystem::remove(std::filesystem::path(ext) / "mine.txt");
    removeExtensionFrom(ext);
    EXPECT_FALSE(std::filesystem::exists(ext));
}

}  // namespace
}  // namespace zarn
