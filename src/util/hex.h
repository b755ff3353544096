#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

std::string hexLower(std::span<const uint8_t> bytes);
std::string hexUpper(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> hexDecode(std::string_view text);

// Compares every byte without stopping early; unequal lengths are unequal.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace zarn
