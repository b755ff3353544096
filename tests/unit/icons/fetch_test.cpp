// Icon fetching against a local HTTP server standing in for websites through the test base:
// link order, skipped kinds, the favicon fallback, the redirect rules, and the icons-fetch
// endpoint's memory of hosts without an icon. The private-address rule is checked where the
// connection is made, with a name that a resolver inside this process sends to 10.0.0.5.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "api/frame.h"
#include "icon_fixtures.h"
#include "icons/decode.h"
#include "icons/icons.h"
#include "net/http.h"
#include "util/base64.h"
#include "util/localtime.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault.h"
#include "temp_dir.h"

using namespace zarn;
using namespace zarn::fixtures;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Websites by their first path segment; every request is logged as "/host/path".
class Sites {
public:
    httplib::Server svr;
    int port = 0;

    Sites() {
        svr.new_task_queue = [] { return new httplib::ThreadPool(8); };
        svr.set_keep_alive_max_count(1);
        svr.Get(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) { answer(q, r); });
        port = svr.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Sites() {
        svr.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::vector<std::string> log(const std::string& host) {
        std::lock_guard l(m);
        std::vector<std::string> out;
        for (const auto& p : requests)
            if (p.starts_with("/" + host + "/")) out.push_back(p.substr(host.size() + 1));
        return out;
    }
    void page(const std::string& host, std::string html) {
        std::lock_guard l(m);
        pages["/" + host + "/"] = std::move(html);
    }
    void file(const std::string& path, std::string body) {
        std::lock_guard l(m);
        pages[path] = std::move(body);
    }
    void redirect(const std::string& path, std::string to) {
        std::lock_guard l(m);
        redirects[path] = std::move(to);
    }

    // Requests for the host "slow.example" wait until released.
    void hold(bool on) {
        {
            std::lock_guard l(m);
            held = on;
        }
        cv.notify_all();
    }
    bool waiting() {
        std::lock_guard l(m);
        return waiters > 0;
    }

private:
    void answer(const httplib::Request& q, httplib::Response& r) {
        std::unique_lock l(m);
        if (q.path.starts_with("/slow.example/")) {
            ++waiters;
            cv.wait_for(l, 10s, [this] { return !held; });
            --waiters;
        }
        requests.push_back(q.path);
        if (auto it = redirects.find(q.path); it != redirects.end()) return r.set_redirect(it->second, 302);
        auto it = pages.find(q.path);
        if (it == pages.end()) {
            r.status = 404;
            return;
        }
        r.set_content(it->second, "application/octet-stream");
    }
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    int waiters = 0;
    std::vector<std::string> requests;
    std::map<std::string, std::string> pages;
    std::map<std::string, std::string> redirects;
};

std::string asText(const bytes& b) { return std::string(b.begin(), b.end()); }

const std::string redPNG = asText(solidPNG(32, 32, {255, 0, 0, 255}));

}  // namespace

TEST(IconHost, FromTheAddressOrADomainLikeName) {
    struct row {
        std::string name, url, host;
    };
    for (const auto& c : std::vector<row>{
             {"Mail", "https://WWW.Example.COM:443/login", "example.com"},
             {"example.com (2)", "", "example.com"},
             {"Example.com (restored 3)", "", "example.com"},
             {"Shop", "shop.example:8080/cart", "shop.example:8080"},
             {"Old", "http://www.old.example:80", "old.example"},
             {"FTP", "ftp://files.example", ""},
             {"Router", "http://192.168.1.1/", ""},
             {"NAS", "https://nas.local/", ""},
             {"Printer", "http://printer/", ""},
             {"My bank", "", ""},
             {"v6", "https://[fd00::1]/", ""},
         }) {
        Entry e;
        e.url = c.url;
        EXPECT_EQ(iconHost(c.name, e), c.host) << c.name;
    }
}

TEST(IconLinks, OrderByScoreSkippingSvgAndMaskIcons) {
    auto links = iconLinks(R"(<html><head>
        <LINK rel="icon" sizes="16x16" href="/i16.png">
        <link rel='apple-touch-icon' href=/touch.png>
        <link rel="icon" type="image/svg+xml" href="/vector">
        <link rel="icon" href="/logo.SVG?v=2">
        <link rel="mask-icon" href="/mask.png">
        <link rel="shortcut icon" sizes="512x512 any" href=" /i512.png ">
        <link rel="stylesheet" href="/site.css">
        <link rel="icon" sizes="180x180" href="/i180.png">
        <link href="/plain.png" rel="icon">
        <linkage rel="icon" href="/not-a-link.png">)");
    std::vector<std::pair<std::string, int>> got;
    for (const auto& c : links) got.push_back({c.href, c.score});
    EXPECT_EQ(got,
              (std::vector<std::pair<std::string, int>>{
                  {"/touch.png", 180}, {"/i180.png", 180}, {"/i512.png", 112}, {"/plain.png", 32}, {"/i16.png", 16}}));
}

TEST(IconLinks, AtMost200TagsAndNoUnclosedTag) {
    std::string page;
    for (int i = 0; i < 200; ++i) page += "<link rel=stylesheet href=a.css>";
    page += "<link rel=icon href=late.png>";
    EXPECT_TRUE(iconLinks(page).empty());
    EXPECT_TRUE(iconLinks("<link rel=icon href=x.png" + std::string(600000, ' ')).empty());
}

class IconFetch : public ::testing::Test {
protected:
    static Sites* sites;
    static void SetUpTestSuite() { sites = new Sites(); }
    static void TearDownTestSuite() {
        delete sites;
        sites = nullptr;
    }
    void TearDown() override { net::setTestResolver(nullptr); }
    iconClient client() const { return newIconClient(sites->base()); }
};
Sites* IconFetch::sites = nullptr;

TEST_F(IconFetch, TriesLinksBestFirstAndNeverSvgOrMask) {
    sites->page("order.example",
                R"(<link rel=icon sizes=16x16 href=/i16.png><link rel=icon sizes=180x180 href=/i180.png>
        <link rel=icon sizes=512x512 href=https://order.example/i512.png><link rel=icon href=/v.svg>
        <link rel=mask-icon href=/mask.png><link rel=icon type=image/svg+xml href=/typed.png>)");
    auto r = fetchIcon(client(), "order.example");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "no usable icon");
    EXPECT_EQ(sites->log("order.example"),
              (std::vector<std::string>{"/", "/i180.png", "/i512.png", "/i16.png", "/favicon.ico"}));
}

TEST_F(IconFetch, FiveUsableLinksLeaveOutTheFavicon) {
    std::string page;
    for (int i = 1; i <= 6; ++i) page += "<link rel=icon href=/n" + std::to_string(i) + ".ico>";
    sites->page("www2.five.example", page);
    ASSERT_FALSE(fetchIcon(client(), "www2.five.example"));
    EXPECT_EQ(sites->log("www2.five.example"),
              (std::vector<std::string>{"/", "/n1.ico", "/n2.ico", "/n3.ico", "/n4.ico", "/n5.ico"}));
    EXPECT_TRUE(sites->log("five.example").empty());
}

TEST_F(IconFetch, FirstUsableIconWinsAndParentFaviconIsTheLastResort) {
    sites->page("good.example", "<link rel=icon href=/broken.png><link rel=icon sizes=64x64 href=/icons/red.png>");
    sites->file("/good.example/broken.png", "not a picture");
    sites->file("/good.example/icons/red.png", redPNG);
    auto png = fetchIcon(client(), "good.example");
    ASSERT_TRUE(png) << png.error().msg;
    auto img = decodeIcon(*png);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 64);
    EXPECT_EQ(img->rgba[4 * (64 * 32 + 32)], 255);

    // No page at all: the host's favicon, then its parent domain's.
    sites->file("/example.org/favicon.ico", asText(ico({{32, 32, dib({.width = 32, .height = 32, .bits = 32})}})));
    EXPECT_TRUE(fetchIcon(client(), "shop.example.org"));
    EXPECT_EQ(sites->log("shop.example.org"), (std::vector<std::string>{"/", "/favicon.ico"}));

    // An icon written into the page.
    sites->page("inline.example", "<link rel=icon href=\"data:image/png;base64," +
                                      base64Encode(solidPNG(16, 16, {0, 0, 255, 255})) + "\">");
    EXPECT_TRUE(fetchIcon(client(), "inline.example"));
    EXPECT_EQ(sites->log("inline.example"), (std::vector<std::string>{"/"}));
}

TEST_F(IconFetch, RedirectRules) {
    // Three redirects are followed; a fourth is refused.
    sites->redirect("/hops.example/1", "https://hops.example/2");
    sites->redirect("/hops.example/2", "/3");
    sites->redirect("/hops.example/3", "https://cdn.hops.example/4");
    sites->file("/cdn.hops.example/4", "done");
    auto ok = iconGet(client(), "https://hops.example/1", 100);
    ASSERT_TRUE(ok) << ok.error().msg;
    EXPECT_EQ(ok->body, "done");
    EXPECT_EQ(ok->url, "https://cdn.hops.example/4");
    sites->redirect("/cdn.hops.example/4", "/5");
    sites->file("/cdn.hops.example/5", "late");
    auto four = iconGet(client(), "https://hops.example/1", 100);
    ASSERT_FALSE(four);
    EXPECT_EQ(four.error().msg, "too many redirects");
    EXPECT_TRUE(sites->log("cdn.hops.example") == (std::vector<std::string>{"/4", "/4"}));

    struct row {
        std::string to, error;
    };
    for (const auto& c : std::vector<row>{{"http://plain.example/icon.png", "insecure redirect"},
                                          {"https://10.0.0.5/icon.png", "redirect to a private address"},
                                          {"https://router.local/icon.png", "redirect to a private address"},
                                          {"https://intranet/icon.png", "redirect to a private address"}}) {
        sites->redirect("/away.example/go", c.to);
        auto r = iconGet(client(), "https://away.example/go", 100);
        ASSERT_FALSE(r) << c.to;
        EXPECT_EQ(r.error().msg, c.error) << c.to;
    }
    sites->file("/big.example/icon.png", std::string(101, 'x'));
    EXPECT_EQ(iconGet(client(), "https://big.example/icon.png", 100).error().msg, "too big");
    EXPECT_EQ(iconGet(client(), "https://big.example/none.png", 100).error().msg, "status 404");
}

TEST_F(IconFetch, NameResolvingToAPrivateAddressIsRefusedAtConnection) {
    std::vector<std::string> asked;
    net::setTestResolver([&](const std::string& host) -> std::vector<std::string> {
        asked.push_back(host);
        if (host == "intranet.example") return {"10.0.0.5"};
        if (host == "mapped.example") return {"::ffff:100.64.1.2"};
        return {};
    });
    iconClient direct = newIconClient("");  // no test base: real connections, real checks
    for (const char* host : {"intranet.example", "mapped.example"}) {
        auto r = iconGet(direct, std::string("https://") + host + "/", 100);
        ASSERT_FALSE(r) << host;
        EXPECT_EQ(r.error().msg, "private address") << host;
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"intranet.example", "mapped.example"}));
    // An address literal goes through the same check without any name resolution.
    auto literal = iconGet(direct, "https://127.0.0.1:" + std::to_string(sites->port) + "/", 100);
    ASSERT_FALSE(literal);
    EXPECT_EQ(literal.error().msg, "private address");
    EXPECT_TRUE(sites->log("").empty());
}

namespace {

void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

std::string daysAgo(int days) { return localTimeText(WallClock::now() - std::chrono::hours(24 * days)).substr(0, 10); }

}  // namespace

class IconsFetchEndpoint : public IconFetch {
protected:
    zarn::testing::TempDir scratch;  // removed with everything in it
    void SetUp() override {
        testseam::useCheapKdf();
        // The endpoint reads the test base once per process; every test here shares one server.
        setEnv("ZARN_ICON_BASE", sites->base() + "/");
        ASSERT_EQ(testIconBase(), sites->base());
        dir = scratch.path();
        fs::remove_all(dir);
        fs::create_directories(dir);
        srv = newServer((dir / "vault.json").string());
        auto made = createVault(srv->path, "correct horse battery");
        ASSERT_TRUE(made) << made.error().msg;
        srv->v = made->vault;
        srv->st.SiteIcons = true;
    }
    void TearDown() override {
        srv.reset();
        fs::remove_all(dir);
    }
    Result<ojson> call(const std::string& name, bool on = false) {
        return callRoute(*srv, name, json{{"on", on}}.dump());
    }
    void addLogin(const std::string& name, const std::string& url) {
        Entry e;
        e.url = url;
        srv->v->Entries[name] = e;
    }
    fs::path dir;
    std::unique_ptr<server> srv;
};

TEST_F(IconsFetchEndpoint, RemembersHostsWithoutIconForThirtyDays) {
    sites->file("/withicon.example/favicon.ico", redPNG);
    addLogin("A", "https://WWW.WithIcon.Example:443/login");
    addLogin("withicon.example (2)", "");
    addLogin("B", "https://yesterday.example");
    addLogin("C", "https://longago.example");
    addLogin("D", "http://192.168.1.1/");
    srv->v->Icons["yesterday.example"] = {{}, daysAgo(1)};
    srv->v->Icons["longago.example"] = {{}, daysAgo(31)};
    srv->v->Icons["gone.example"] = {{1, 2, 3}, daysAgo(3)};

    auto r = call("icons-fetch");
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ((*r)["checked"], 2);  // withicon.example and longago.example
    EXPECT_EQ((*r)["found"], 1);
    EXPECT_TRUE(sites->log("yesterday.example").empty());
    EXPECT_FALSE(srv->v->Icons.contains("gone.example"));  // no item refers to it any more
    EXPECT_EQ(srv->v->Icons["longago.example"].checked, daysAgo(0));
    auto listed = call("icons");
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)["icons"].size(), 1u);
    EXPECT_TRUE((*listed)["icons"].contains("withicon.example"));

    // Asked again: the icon is kept, the others were checked today.
    r = call("icons-fetch");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["checked"], 0);
    // Forced: every host, yesterday's included.
    r = call("icons-fetch", true);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["checked"], 3);
    EXPECT_EQ(sites->log("yesterday.example"), (std::vector<std::string>{"/", "/favicon.ico"}));
    EXPECT_FALSE(srv->v->Icons["withicon.example"].png.empty());

    // The stored icons survive the file.
    auto reopened = openVault(srv->path, "correct horse battery");
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->Icons.size(), 3u);
}

TEST_F(IconsFetchEndpoint, RefusalsAndEmptyAnswers) {
    auto r = call("icons-fetch");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (ojson{{"checked", 0}, {"found", 0}}));
    srv->st.SiteIcons = false;
    r = call("icons-fetch");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrKind::invalid);
    EXPECT_EQ(r.error().msg, "Website icons are turned off");
    srv->v->Icons["x.example"] = {{1, 2}, daysAgo(0)};
    EXPECT_EQ((*call("icons"))["icons"], ojson::object());
    srv->v = nullptr;
    EXPECT_EQ(call("icons-fetch").error().kind, ErrKind::locked);
    EXPECT_EQ(call("icons").error().kind, ErrKind::locked);
}

TEST_F(IconsFetchEndpoint, SecondFetchWhileOneRunsIsBusy) {
    addLogin("S", "https://slow.example");
    sites->hold(true);
    Result<ojson> first;
    std::thread running([&] { first = call("icons-fetch"); });
    while (!sites->waiting()) std::this_thread::sleep_for(5ms);
    auto second = call("icons-fetch", true);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (ojson{{"busy", true}}));
    // Locking meanwhile voids the results.
    {
        std::lock_guard l(srv->mu);
        srv->v = nullptr;
    }
    sites->hold(false);
    running.join();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().msg, "Zarn was locked before the icons finished");
}
