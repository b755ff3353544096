// On Linux the protection key lives in memory that may not be swapped out.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "desktop/keyguard.h"

namespace {

// VmLck of this process in kB.
long lockedKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

TEST(KeyGuardLinux, TheProtectionKeyIsPinnedAndLetGoAtTheEnd) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer turns mlock into a no-op, so nothing shows as locked";
#endif
    zarn::desktop::endKeyProtection();
    long before = lockedKiB();
    ASSERT_GE(before, 0);
    zarn::crypto::SecretBytes key(32);
    ASSERT_TRUE(zarn::desktop::protectKey(key.view()));
    EXPECT_EQ(lockedKiB(), before + 4);
    zarn::desktop::endKeyProtection();
    EXPECT_EQ(lockedKiB(), before);
}
