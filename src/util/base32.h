#pragma once
// Base32 with the standard alphabet (RFC 4648), the form in which sites hand out 2FA secrets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// Upper-case letters and 2-7, no padding; a tail that cannot end a whole byte is refused.
std::optional<std::vector<uint8_t>> base32Decode(std::string_view text);

// The encoding without padding.
std::string base32Encode(const std::vector<uint8_t>& bytes);

}  // namespace zarn
