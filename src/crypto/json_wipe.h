#pragma once
// Overwrites every text of a JSON tree in place, before the tree gives its memory back: the
// trees of answers and requests hold secrets the library would otherwise free unwiped.
#include <string>

#include "crypto/secret_bytes.h"

namespace zarn {

template <class J>
void wipeJSON(J& j) {
    if (j.is_string()) {
        auto& s = j.template get_ref<std::string&>();
        crypto::wipe(s.data(), s.size());
    } else if (j.is_structured()) {
        for (auto& child : j) wipeJSON(child);
    }
}

}  // namespace zarn
