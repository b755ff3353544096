// Windows Hello's system side: the activation path runs (under Wine it finds no Hello) and
// CryptProtectMemory round-trips a key (Wine's leaves the bytes as they are).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "desktop/hello_os.h"
#include "desktop/keyguard.h"
#include "desktop/win32/keyguard_win32.h"

namespace {

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

TEST(HelloWin32, AvailabilityAndThePromptRunWithoutHelloUnderWine) {
    bool available = zarn::desktop::helloAvailable();
    auto verified = zarn::desktop::helloVerify("Unlock Zarn");
    std::printf("Hello available: %s; prompt: %s\n", available ? "yes" : "no",
                verified ? (*verified ? "verified" : "not verified") : verified.error().msg.c_str());
    if (!underWine()) GTEST_SKIP() << "a real Windows may have Hello";
    EXPECT_FALSE(available);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().msg.rfind("Windows Hello isn't available (0x", 0), 0u) << verified.error().msg;
}

TEST(HelloWin32, CryptProtectMemoryRoundTripsAKey) {
    zarn::crypto::SecretBytes key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0xA0 + i);
    zarn::crypto::SecretBytes original(key.view());
    auto sealed = zarn::win32::cryptProtect(key.view());
    ASSERT_TRUE(sealed) << sealed.error().msg;
    EXPECT_EQ(key, original);
    auto back = zarn::win32::cryptUnprotect(sealed->view());
    ASSERT_TRUE(back) << back.error().msg;
    EXPECT_EQ(*back, original);
    bool changed = !(*sealed == original);
    std::printf("CryptProtectMemory %s the bytes; key protection in use: %s\n", changed ? "changed" : "left",
                zarn::desktop::keyProtectionKind().c_str());
    // A protection that does nothing must not be trusted with the key.
    EXPECT_EQ(zarn::desktop::keyProtectionKind(), changed ? "CryptProtectMemory" : "in-process key");
    EXPECT_FALSE(zarn::win32::cryptProtect(zarn::crypto::SecretBytes(20).view()));
}
