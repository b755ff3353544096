#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>

#include "crypto/crypto.h"
#include "desktop/win32/app_window.h"
#include "util/wide.h"
#include "util/hex.h"
#include "util/paths.h"

namespace fs = std::filesystem;
using zarn::win32::browserCandidates;
using zarn::win32::commandLine;
using zarn::win32::quoteArg;

namespace {

TEST(Wide, RoundTripsTextOutsideAscii) {
    const std::string text = "Zarn \xe2\x80\x94 caf\xc3\xa9 \xf0\x9f\x94\x91";  // em dash, é, a key (a surrogate pair)
    std::wstring w = zarn::win32::toWide(text);
    EXPECT_EQ(w, L"Zarn \u2014 caf\u00e9 \U0001F511");
    EXPECT_EQ(zarn::win32::toUtf8(w), text);
    EXPECT_EQ(zarn::win32::toWide(""), L"");
    EXPECT_EQ(zarn::pathOf(text).wstring(), w);
    EXPECT_EQ(zarn::utf8Of(zarn::pathOf(text)), text);
}

// Each argument must come back unchanged from Windows' own split of the command line.
TEST(CommandLine, QuotesOnlyWhatNeedsItAndRoundTrips) {
    struct Case {
        std::wstring arg, quoted;
    } cases[] = {
        {L"--no-first-run", L"--no-first-run"},
        {L"", L"\"\""},
        {L"--user-data-dir=C:\\Users\\A B\\AppData\\Local\\Zarn\\window",
         L"\"--user-data-dir=C:\\Users\\A B\\AppData\\Local\\Zarn\\window\""},
        {L"C:\\dir\\", L"C:\\dir\\"},
        {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"tab\there", L"\"tab\there\""},
        {L"--app=http://127.0.0.1:5/?t=ab", L"--app=http://127.0.0.1:5/?t=ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteArg(c.arg), c.quoted);
        std::wstring line = commandLine(L"C:\\Program Files\\x\\msedge.exe", {c.arg, L"next"});
        int argc = 0;
        LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(argc, 3) << zarn::win32::toUtf8(line);
        EXPECT_STREQ(argv[0], L"C:\\Program Files\\x\\msedge.exe");
        EXPECT_EQ(std::wstring(argv[1]), c.arg) << zarn::win32::toUtf8(line);
        EXPECT_STREQ(argv[2], L"next");
        LocalFree(argv);
    }
}

// Fake install folders behind the three variables the browser search reads.
class BrowserSearch : public ::testing::Test {
protected:
    void SetUp() override {
        uint8_t rnd[6];
        ASSERT_TRUE(zarn::crypto::randomBytes(rnd));
        root = fs::temp_directory_path() / ("zarn-browsers-" + zarn::hexLower(rnd));
        for (const wchar_t* v : vars) {
            saved.push_back(zarn::win32::envW(v));
            fs::create_directories(root / v);
            SetEnvironmentVariableW(v, (root / v).c_str());
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < 3; ++i) SetEnvironmentVariableW(vars[i], saved[i].empty() ? nullptr : saved[i].c_str());
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path put(const wchar_t* var, const wchar_t* rel) {
        fs::path p = root / var / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "MZ";
        return p;
    }
    const wchar_t* vars[3] = {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"};
    std::vector<std::wstring> saved;
    fs::path root;
};

const wchar_t* const edge = L"Microsoft\\Edge\\Application\\msedge.exe";
const wchar_t* const chrome = L"Google\\Chrome\\Application\\chrome.exe";

TEST_F(BrowserSearch, NoBrowserFindsNothing) { EXPECT_TRUE(browserCandidates().empty()); }

TEST_F(BrowserSearch, EdgeUnderProgramFilesBeatsChromeUnderLocalAppData) {
    fs::path chromeLocal = put(L"LOCALAPPDATA", chrome);
    fs::path edgePF = put(L"ProgramFiles", edge);
    auto found = browserCandidates();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(fs::path(found[0]), edgePF);
    EXPECT_EQ(fs::path(found[1]), chromeLocal);
}

TEST_F(BrowserSearch, AllFivePlacesInTheirOrder) {
    std::vector<fs::path> want = {put(L"ProgramFiles(x86)", edge), put(L"ProgramFiles", edge),
                                  put(L"ProgramFiles", chrome), put(L"ProgramFiles(x86)", chrome),
                                  put(L"LOCALAPPDATA", chrome)};
    auto found = browserCandidates();
    ASSERT_EQ(found.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(fs::path(found[i]), want[i]) << i;
}

TEST_F(BrowserSearch, AFolderInTheBrowsersPlaceAndAnUnsetVariableAreSkipped) {
    fs::create_directories(root / L"ProgramFiles(x86)" / edge);
    SetEnvironmentVariableW(L"ProgramFiles", nullptr);
    fs::path chromeLocal = put(L"LOCALAPPDATA", chrome);
    auto found = browserCandidates();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(fs::path(found[0]), chromeLocal);
}

}  // namespace
