// Which items belong to a web page: addresses, registrable domains and match levels.
#include <gtest/gtest.h>

#include "bridge/site.h"
#include "util/hosts.h"

namespace zarn {
namespace {

TEST(Hosts, BlockedAndPrivate) {
    struct Case {
        const char* host;
        bool blocked;  // blockedIP
        bool priv;     // privateHost
    };
    const Case cases[] = {
        {"127.0.0.1", true, true},
        {"10.1.2.3", true, true},
        {"172.16.0.1", true, true},
        {"172.32.0.1", false, false},
        {"192.168.1.1", true, true},
        {"169.254.0.9", true, true},
        {"100.64.0.1", true, true},
        {"100.128.0.1", false, false},
        {"0.0.0.0", true, true},
        {"224.0.0.1", true, true},
        {"8.8.8.8", false, false},
        {"::1", true, true},
        {"[::1]", true, true},
        {"::", true, true},
        {"fd00::1", true, true},
        {"fe80::1", true, true},
        {"ff02::1", true, true},
        {"ff01::1", true, true},
        {"2001:db8::1", false, false},
        {"::ffff:10.0.0.1", true, true},
        {"::ffff:8.8.8.8", false, false},
        {"::ffff:100.64.1.1", true, true},
        {"example.com", false, false},
        {"intranet", false, true},
        {"localhost", false, true},
        {"a.localhost", false, true},
        {"nas.local", false, true},
        {"router.lan", false, true},
        {"x.home.arpa", false, true},
        {"git.corp", false, true},
        {"01.2.3.4", false, false},
        {"1.2.3", false, false},
        // Never public either: the rest of "this network", the reserved block and broadcast.
        {"0.1.2.3", true, true},
        {"240.0.0.1", true, true},
        {"255.255.255.255", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blockedIP(c.host), c.blocked) << c.host;
        EXPECT_EQ(privateHost(c.host), c.priv) << c.host;
    }
}

TEST(Site, Registrable) {
    const std::pair<const char*, const char*> cases[] = {
        {"accounts.example.co.uk", "example.co.uk"},
        {"a.b.c.example.com", "example.com"},
        {"example.com", "example.com"},
        {"me.github.io", "me.github.io"},
        {"docs.me.github.io", "me.github.io"},
        {"bucket.s3.amazonaws.com", "bucket.s3.amazonaws.com"},
        {"co.uk", ""},
        {"github.io", ""},
        {"192.168.1.1", ""},
        {"8.8.8.8", ""},
        {"localhost", ""},
        {"nas.local", ""},
        {"intranet", ""},
        {"", ""},
    };
    for (const auto& [host, want] : cases) EXPECT_EQ(registrable(host), want) << host;
}

TEST(Site, PageSite) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        const char* reg;
        const char* port;
    };
    const Case cases[] = {
        {"https://WWW.Example.COM./login", true, "example.com", "example.com", ""},
        {"example.com", true, "example.com", "example.com", ""},
        {"  https://shop.example.com:8443/x  ", true, "shop.example.com", "example.com", "8443"},
        {"http://localhost:3000/", true, "localhost", "", "3000"},
        {"http://127.0.0.1/", true, "127.0.0.1", "", ""},
        {"http://[::1]:8080/", true, "::1", "", "8080"},
        {"http://example.com/", false, "example.com", "example.com", ""},
        {"ftp://example.com/", false, "example.com", "example.com", ""},
        {"javascript:alert(1)", false, "", "", ""},
        {"https://user:pw@example.com/", true, "example.com", "example.com", ""},
        {"https://exa mple.com/", false, "", "", ""},
        {"https://example.com:80x/", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const auto& c : cases) {
        auto p = pageSite(c.url);
        EXPECT_EQ(p.acceptable, c.ok) << c.url;
        EXPECT_EQ(p.page.host, c.host) << c.url;
        EXPECT_EQ(p.page.reg, c.reg) << c.url;
        EXPECT_EQ(p.page.port, c.port) << c.url;
    }
}

TEST(Site, MatchLevels) {
    auto item = [](const char* name, const char* url) {
        Entry e;
        e.url = url;
        return itemSite(name, e);
    };
    auto page = [](const char* url) { return pageSite(url).page; };
    struct Case {
        site item;
        const char* page;
        int want;
    };
    const Case cases[] = {
        {item("Example", "https://example.com"), "https://login.example.com/", 1},
        {item("Example", "https://example.com"), "https://example.com:8443/", 2},
        {item("Example", "example.com"), "https://www.example.com/", 2},
        {item("Other", "https://other.com"), "https://example.com/", 0},
        {item("NAS", "https://192.168.1.5:5001"), "https://192.168.1.5:5001/", 2},
        {item("NAS", "https://192.168.1.5:5001"), "https://192.168.1.5:5000/", 0},
        {item("NAS", "https://192.168.1.5:5001"), "https://192.168.1.5/", 0},
        {item("example.org (restored 2)", ""), "https://example.org/", 2},
        {item("Example.org (2)", ""), "https://shop.example.org/", 1},
        {item("My bank", ""), "https://example.org/", 0},
        {item("Pages", "https://me.github.io"), "https://you.github.io/", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(siteMatch(c.item, page(c.page)), c.want) << c.item.host << " " << c.page;
}

TEST(Site, Title) {
    EXPECT_EQ(siteTitle(pageSite("https://accounts.example.co.uk").page), "Example");
    EXPECT_EQ(siteTitle(pageSite("https://shop.example.com").page), "Example");
    EXPECT_EQ(siteTitle(pageSite("http://localhost:8080").page), "localhost");
}

}  // namespace
}  // namespace zarn
