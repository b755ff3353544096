#pragma once
// The password strength estimate, the same rules the page's meter follows.
#include <string_view>

namespace zarn {

// An estimate in bits: length times the log of the character pool, capped for one repeated
// character, for short passwords with a common fragment, and for passphrases of list words.
double strengthBits(std::string_view password);

// 1 below 40 bits, 2 below 60, 3 below 80, otherwise 4.
int strengthLevel(double bits);

// Whether a lower-case word is on the passphrase word list.
bool passphraseWord(std::string_view word);

}  // namespace zarn
