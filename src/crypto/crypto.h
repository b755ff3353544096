#pragma once
// The one door to the platform's cryptography: OpenSSL in the Linux build, CNG on Windows.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/error.h"

namespace zarn::crypto {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline ByteView view(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Fills `out` from the operating system's cryptographic random source.
Status randomBytes(std::span<uint8_t> out);

// Overwrites memory with zeros in a way the compiler may not drop.
void wipe(void* p, size_t n);
inline void wipe(Bytes& b) { wipe(b.data(), b.size()); }
inline void wipe(std::string& s) { wipe(s.data(), s.size()); }

}  // namespace zarn::crypto
