#include "util/json_write.h"

namespace zarn {

ojson objectWithRoom(size_t keys) {
    ojson out = ojson::object();
    out.get_ref<ojson::object_t&>().reserve(keys);
    return out;
}

std::string jsonText(const ojson& value) { return jsonPageText<std::string>(value, 256); }

}  // namespace zarn
