#include "desktop/shell.h"

#include "crypto/crypto.h"

namespace zarn::desktop {

greyImage::~greyImage() {
    if (!pixels.empty()) crypto::wipe(pixels.data(), pixels.size());
}

}  // namespace zarn::desktop
