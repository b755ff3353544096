#pragma once
// Standard Base64 with padding, the form of every byte field in Zarn's JSON files.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

std::string base64Encode(std::span<const uint8_t> bytes);
// Padded standard alphabet only; anything else (including a missing "=") gives nullopt.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);
// The same into `out` (its storage reused); false, with `out` empty, for text that is not Base64.
bool base64DecodeTo(std::string_view text, std::vector<uint8_t>& out);

}  // namespace zarn
