// The Hello key copy's protection: a round trip that leaves the input alone, and refusals.
#include <gtest/gtest.h>

#include <cstdio>

#include "desktop/keyguard.h"

using namespace zarn;

namespace {

crypto::SecretBytes sampleKey() {
    crypto::SecretBytes key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 7 + 1);
    return key;
}

}  // namespace

TEST(KeyGuard, RoundTripsAKeyAndLeavesTheInputAlone) {
    std::printf("key protection: %s\n", desktop::keyProtectionKind().c_str());
    auto key = sampleKey();
    auto sealed = desktop::protectKey(key.view());
    ASSERT_TRUE(sealed) << sealed.error().msg;
    EXPECT_EQ(key, sampleKey());
    EXPECT_EQ(sealed->text().find(key.text()), std::string_view::npos) << "the copy does not hold the key";
    auto back = desktop::unprotectKey(sealed->view());
    ASSERT_TRUE(back) << back.error().msg;
    EXPECT_EQ(*back, key);
}

TEST(KeyGuard, RefusesKeysThatAreNotWholeBlocks) {
    for (size_t n : {0, 1, 15, 31, 33}) {
        crypto::SecretBytes odd(n);
        EXPECT_FALSE(desktop::protectKey(odd.view())) << n << " bytes";
    }
    crypto::SecretBytes block(16);
    EXPECT_TRUE(desktop::protectKey(block.view()));
}

// Only the in-process key can tell a changed copy, and only it is ours to wipe at exit.
TEST(KeyGuard, InProcessCopiesFailWhenChangedOrAfterTheEnd) {
    if (desktop::keyProtectionKind() != "in-process key") GTEST_SKIP() << "the system protects the key";
    auto key = sampleKey();
    auto sealed = desktop::protectKey(key.view()).value();
    auto changed = sealed;
    changed[changed.size() - 1] ^= 1;
    EXPECT_FALSE(desktop::unprotectKey(changed.view()));
    desktop::endKeyProtection();
    EXPECT_FALSE(desktop::unprotectKey(sealed.view())) << "the process key was wiped";
    auto fresh = desktop::protectKey(key.view());  // a new process key
    ASSERT_TRUE(fresh);
    EXPECT_EQ(desktop::unprotectKey(fresh->view()).value(), key);
}
