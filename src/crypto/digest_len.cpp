#include "crypto/crypto.h"

namespace zarn::crypto {

// The same for every backend.
size_t digestLen(Hash h) {
    switch (h) {
        case Hash::sha1: return 20;
        case Hash::sha256: return 32;
        case Hash::sha512: return 64;
    }
    return 0;
}

}  // namespace zarn::crypto
