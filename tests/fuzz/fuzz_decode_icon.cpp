// Arbitrary bytes through the whole icon path: decoding, and the stored form of what decodes.
#include <cstddef>
#include <cstdint>

#include "icons/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto img = zarn::decodeIcon({data, size});
    if (img) (void)zarn::normalizeIcon(*img);
    // The bitmap reader on its own, as if the bytes were one ICO entry.
    (void)zarn::decodeDIB({data, size});
    return 0;
}
