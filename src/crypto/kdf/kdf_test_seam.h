#pragma once
// For test programs only: makes new key copies cheap to derive (Argon2id 1 pass, 8 MiB, 1 lane;
// PBKDF2 at most 10,000 iterations), still inside the ranges that opening accepts. Nothing but a
// direct call in the test process can set it; the product never includes this header.
#include <atomic>

namespace zarn::testseam {

extern std::atomic<bool> cheapKdf;

inline void useCheapKdf(bool on = true) { cheapKdf.store(on); }

}  // namespace zarn::testseam
