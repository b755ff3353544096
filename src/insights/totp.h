#pragma once
// Time-based one-time codes: reading an item's 2FA secret and computing its current code.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "items/item.h"
#include "util/error.h"

namespace zarn {

enum class totpHash { sha1, sha256, sha512 };

struct totpCode {
    std::string code;
    int remaining = 0;  // seconds until the code changes: 1 to the period
};

struct totpConfig {
    std::vector<uint8_t> secret;
    int digits = 6;   // 6 to 8
    int period = 30;  // seconds, 10 to 300
    totpHash hash = totpHash::sha1;

    totpConfig() = default;
    totpConfig(const totpConfig&) = default;
    totpConfig(totpConfig&&) noexcept = default;
    totpConfig& operator=(const totpConfig&) = default;
    totpConfig& operator=(totpConfig&&) noexcept = default;
    ~totpConfig();

    // The code for the period holding `t`; whole seconds reach past the year 2262.
    Result<totpCode> code(std::chrono::sys_seconds t) const;
    Result<totpCode> code(std::chrono::system_clock::time_point t) const {
        return code(std::chrono::floor<std::chrono::seconds>(t));
    }
};

// A bare Base32 secret or an "otpauth://" link; errors carry a lower-case message for the user.
Result<totpConfig> parseTOTP(std::string_view text);

// The current code of every item with a readable 2FA secret, at one moment, sorted by the
// lower-case name; items whose secret does not parse are left out.
ojson codeViews(const std::map<std::string, Entry>& items, std::chrono::sys_seconds at);

}  // namespace zarn
