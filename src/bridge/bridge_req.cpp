#include "bridge/bridge_req.h"

#include <nlohmann/json.hpp>

#include "crypto/crypto.h"
#include "util/json_parse.h"

namespace zarn {

bridgeReq::~bridgeReq() { crypto::wipe(Password); }

std::optional<bridgeReq> decodeBridgeReq(std::string_view body) {
    if (body.size() > bridgeMaxBody) return std::nullopt;
    // The record is flat: a container inside it is refused while parsing.
    auto parsed = parseJSON(body, true, 1);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    nlohmann::json& j = *parsed;
    bridgeReq r;
    auto text = [&](const char* key, std::string& out) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!text("type", r.Type) || !text("url", r.URL) || !text("name", r.Name) || !text("username", r.Username) ||
        !text("password", r.Password) || !text("ext", r.Ext))
        return std::nullopt;
    if (auto it = j.find("proto"); it != j.end() && !it->is_null()) {
        if (!it->is_number()) return std::nullopt;
        r.Prot = it->is_number_integer() ? it->get<int64_t>() : int64_t(it->get<double>());
    }
    if (auto it = j.find("password"); it != j.end() && it->is_string()) crypto::wipe(it->get_ref<std::string&>());
    return r;
}

std::string encodeBridgeReq(const bridgeReq& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["type"] = r.Type;
    auto put = [&](const char* key, const std::string& v) {
        if (!v.empty()) j[key] = v;
    };
    put("url", r.URL);
    put("name", r.Name);
    put("username", r.Username);
    put("password", r.Password);
    put("ext", r.Ext);
    if (r.Prot != 0) j["proto"] = r.Prot;
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zarn
