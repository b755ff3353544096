#include <gtest/gtest.h>

#include "net/url.h"

using namespace zarn::net;

TEST(Url, ParsesAbsoluteAddresses) {
    struct row {
        const char* in;
        const char* text;  // nullptr: not an address
        const char* host;
    };
    const row rows[] = {
        {"https://Example.COM", "https://example.com/", "example.com"},
        {"https://user:pw@example.com:8443/a/./b/../c?q=1#frag", "https://example.com:8443/a/c?q=1", "example.com"},
        {"http://[::1]:9000/range/", "http://[::1]:9000/range/", "::1"},
        {"https://example.com?x", "https://example.com/?x", "example.com"},
        {"example.com/path", nullptr, nullptr},
        {"https://", nullptr, nullptr},
        {"https://exa mple.com/", nullptr, nullptr},
        {"https://example.com:http/", nullptr, nullptr},
        {"https://example.com:70000/", nullptr, nullptr},
        {"https://a:b:c/", nullptr, nullptr},
    };
    for (const auto& r : rows) {
        auto u = parseURL(r.in);
        if (!r.text) {
            EXPECT_FALSE(u) << r.in;
            continue;
        }
        ASSERT_TRUE(u) << r.in;
        EXPECT_EQ(u->text(), r.text) << r.in;
        EXPECT_EQ(u->host, r.host) << r.in;
    }
}

TEST(Url, ResolvesRedirectTargets) {
    auto base = parseURL("https://example.com/a/b/c?q=1");
    ASSERT_TRUE(base);
    struct row {
        const char* ref;
        const char* want;
    };
    const row rows[] = {
        {"https://other.org/x", "https://other.org/x"}, {"//cdn.example.net/i.png", "https://cdn.example.net/i.png"},
        {"/root", "https://example.com/root"},          {"d", "https://example.com/a/b/d"},
        {"../up?z", "https://example.com/a/up?z"},      {"?only", "https://example.com/a/b/c?only"},
    };
    for (const auto& r : rows) {
        auto u = resolveURL(*base, r.ref);
        ASSERT_TRUE(u) << r.ref;
        EXPECT_EQ(u->text(), r.want) << r.ref;
    }
}

TEST(Url, LoopbackMeansLoopbackLiterals) {
    for (const char* h : {"127.0.0.1", "127.1.2.3", "::1"}) EXPECT_TRUE(loopbackHost(h)) << h;
    for (const char* h :
         {"localhost", "128.0.0.1", "127.0.0", "127.0.0.256", "10.0.0.1", "127.0.0.1.example.com", "::2"})
        EXPECT_FALSE(loopbackHost(h)) << h;
}
