#include <gtest/gtest.h>

#include "insights/totp.h"
#include "util/base32.h"

using namespace zarn;
using namespace std::chrono;

namespace {

sys_seconds at(int64_t unix) { return sys_seconds(seconds(unix)); }

std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

const char* kBadSecret =
    "that doesn't look like a 2FA secret. It's usually 16\u201332 letters and numbers, or an otpauth:// link";

// "JBSWY3DPEHPK3PXP" is 16 letters, 10 bytes: the shortest secret taken.
const std::string kLink = "otpauth://totp/ACME%20Co:jane@example.com?issuer=ACME&secret=JBSWY3DPEHPK3PXP";

}  // namespace

TEST(TotpCode, MatchesRfc6238VectorsWithEightDigits) {
    struct alg {
        const char* name;
        totpHash hash;
        std::string seed;
    };
    const alg algs[] = {
        {"SHA1", totpHash::sha1, "12345678901234567890"},
        {"SHA256", totpHash::sha256, "12345678901234567890123456789012"},
        {"SHA512", totpHash::sha512, "1234567890123456789012345678901234567890123456789012345678901234"},
    };
    struct vec {
        int64_t t;
        const char* codes[3];
    };
    const vec vecs[] = {
        {59, {"94287082", "46119246", "90693936"}},         {1111111109, {"07081804", "68084774", "25091201"}},
        {1111111111, {"14050471", "67062674", "99943326"}}, {1234567890, {"89005924", "91819424", "93441116"}},
        {2000000000, {"69279037", "90698825", "38618901"}}, {20000000000, {"65353130", "77737706", "47863826"}},
    };
    for (int a = 0; a < 3; ++a) {
        // Through a link, so the algorithm and digits are read the way a QR code hands them over.
        std::string link = "otpauth://totp/x?secret=" + base32Encode(bytesOf(algs[a].seed)) +
                           "&digits=8&algorithm=" + algs[a].name;
        auto cfg = parseTOTP(link);
        ASSERT_TRUE(cfg) << cfg.error().msg;
        EXPECT_EQ(cfg->hash, algs[a].hash);
        for (const auto& v : vecs) {
            auto c = cfg->code(at(v.t));
            ASSERT_TRUE(c) << c.error().msg;
            EXPECT_EQ(c->code, v.codes[a]) << algs[a].name << " at " << v.t;
        }
    }
}

TEST(TotpCode, RemainingRunsFromThePeriodDownToOne) {
    auto cfg = parseTOTP(kLink);
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->code(at(1200))->remaining, 30);  // divisible by the period
    EXPECT_EQ(cfg->code(at(1229))->remaining, 1);
    EXPECT_EQ(cfg->code(at(1201))->remaining, 29);
    EXPECT_EQ(cfg->code(at(1200))->code.size(), 6u);
    EXPECT_TRUE(cfg->code(system_clock::now()));
    // The same period gives the same code; the next period a new one.
    EXPECT_EQ(cfg->code(at(1200))->code, cfg->code(at(1229))->code);
}

TEST(TotpParse, LinksAndBareSecrets) {
    struct tc {
        std::string text;
        int digits;
        int period;
        totpHash hash;
    };
    const tc cases[] = {
        {kLink, 6, 30, totpHash::sha1},
        {kLink + "&digits=8&period=60", 8, 60, totpHash::sha1},
        {kLink + "&digits=10", 6, 30, totpHash::sha1},  // out of range: ignored
        {kLink + "&digits=5&period=9", 6, 30, totpHash::sha1},
        {kLink + "&period=5", 6, 30, totpHash::sha1},
        {kLink + "&period=300", 6, 300, totpHash::sha1},
        {kLink + "&period=10&digits=%2B7", 7, 10, totpHash::sha1},
        {kLink + "&period=301&digits=x", 6, 30, totpHash::sha1},
        {kLink + "&algorithm=sha256", 6, 30, totpHash::sha256},
        {kLink + "&algorithm=SHA512", 6, 30, totpHash::sha512},
        {kLink + "&algorithm=MD5", 6, 30, totpHash::sha1},
        {kLink + "&algorithm=SHA512&algorithm=SHA256", 6, 30, totpHash::sha512},  // the first one counts
        {"  OTPAUTH://TOTP/x?secret=jbsw%20y3dp-ehpk+3pxp===&digits=7#frag  ", 7, 30, totpHash::sha1},
        {"otpauth://hotp/x?counter=5&secret=JBSWY3DPEHPK3PXP", 6, 30, totpHash::sha1},
        {"JBSWY3DPEHPK3PXP", 6, 30, totpHash::sha1},
        {"jbsw y3dp ehpk 3pxp", 6, 30, totpHash::sha1},  // typed by hand
        {"jbsw-y3dp-ehpk-3pxp\n", 6, 30, totpHash::sha1},
        {"\u00a0JBSWY3DPEHPK3PXP\u202f", 6, 30, totpHash::sha1},  // pasted with no-break spaces
        {"\u3000jbsw\u00a0y3dp\u2009ehpk 3pxp\u2028", 6, 30, totpHash::sha1},
        {"\u2003" + kLink + "\u00a0", 6, 30, totpHash::sha1},
    };
    const auto want = base32Decode("JBSWY3DPEHPK3PXP");
    for (const auto& c : cases) {
        auto cfg = parseTOTP(c.text);
        ASSERT_TRUE(cfg) << c.text << ": " << cfg.error().msg;
        EXPECT_EQ(cfg->secret, *want) << c.text;
        EXPECT_EQ(cfg->digits, c.digits) << c.text;
        EXPECT_EQ(cfg->period, c.period) << c.text;
        EXPECT_EQ(cfg->hash, c.hash) << c.text;
    }
}

TEST(TotpParse, RefusalsCarryTheUserMessage) {
    const char* badLink = "that 2FA link isn't valid";
    const std::pair<std::string, const char*> cases[] = {
        {"otpauth://totp/x?secret=JBSWY3DP%ZZEHPK3PXP", badLink},  // broken escape
        {"otpauth://totp/x%2?secret=JBSWY3DPEHPK3PXP", badLink},
        {"otpauth://to tp/x?secret=JBSWY3DPEHPK3PXP", badLink},     // blank in the host
        {"otpauth://totp/x\x01?secret=JBSWY3DPEHPK3PXP", badLink},  // control character
        {"otpauth://totp/x?issuer=ACME", kBadSecret},               // no secret
        {"otpauth://totp/x?Secret=JBSWY3DPEHPK3PXP", kBadSecret},   // keys are exact
        {"JBSWY3DPEHPK3PX", kBadSecret},                            // 9 bytes: too short
        {"JBSWY3DPEHPK3PX1", kBadSecret},                           // not Base32
        {"hello world!", kBadSecret},
        {"", kBadSecret},
        {"   ", kBadSecret},
    };
    for (const auto& [text, msg] : cases) {
        auto cfg = parseTOTP(text);
        ASSERT_FALSE(cfg) << text;
        EXPECT_EQ(cfg.error().msg, msg) << text;
        EXPECT_EQ(cfg.error().kind, ErrKind::internal) << text;  // callers add the context and the status
    }
}
