#pragma once
// Tables generated at build time from the Unicode Character Database (scripts/gen_unicode.py).
#include <cstddef>

namespace zarn::unicode {

// One code point and what full case folding turns it into (up to three code points, 0 after the
// last); sorted by `from`.
struct foldRow {
    char32_t from;
    char32_t to[3];
};
extern const foldRow foldTable[];
extern const size_t foldRows;

// The White_Space code points as inclusive ranges, sorted.
struct spaceRange {
    char32_t first, last;
};
extern const spaceRange spaceTable[];
extern const size_t spaceRanges;

}  // namespace zarn::unicode
