#include "api/frame.h"

#include <algorithm>

#include "util/json_parse.h"

namespace zarn {

// Each decoder returns false when the value has the wrong type; null leaves the zero value.
bool decodeValue(const json& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}
bool decodeValue(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}
bool decodeValue(const json& v, int64_t& out) {
    if (v.is_null()) return true;
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > uint64_t(INT64_MAX)) return false;
        out = int64_t(v.get<uint64_t>());
        return true;
    }
    if (!v.is_number_integer()) return false;
    out = v.get<int64_t>();
    return true;
}
bool decodeValue(const json& v, bool& out) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}
bool decodeValue(const json& v, std::optional<bool>& out) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}
bool decodeValue(const json& v, std::vector<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    out.clear();
    for (const auto& e : v) {
        std::string s;
        if (!decodeValue(e, s)) return false;
        out.push_back(std::move(s));
    }
    return true;
}
bool decodeValue(const json& v, std::map<std::string, std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        std::string s;
        if (!decodeValue(it.value(), s)) return false;
        out[it.key()] = std::move(s);
    }
    return true;
}
bool decodeValue(const json& v, std::map<std::string, bool>& out) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        bool b = false;
        if (!decodeValue(it.value(), b)) return false;
        out[it.key()] = b;
    }
    return true;
}
bool decodeValue(const json& v, Records& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    for (const auto& e : v)
        if (!e.is_object() && !e.is_null()) return false;
    out.list = v;
    return true;
}

std::optional<json> parseBody(std::string_view body) {
    if (body == "{}") return json::object();  // what most calls send: nothing to parse
    return parseJSON<json>(body, false);
}

namespace {

// Every request key of the API, with the type checks of the routes that read it.
const std::map<std::string, std::vector<KeyCheck>, std::less<>>& requestKeys() {
    static const auto all = [] {
        std::map<std::string, std::vector<KeyCheck>, std::less<>> out;
        for (const auto& [_, r] : routes())
            for (const auto& [key, check] : r.keys) {
                auto& checks = out[key];
                if (std::find(checks.begin(), checks.end(), check) == checks.end()) checks.push_back(check);
            }
        return out;
    }();
    return all;
}

}  // namespace

Result<ojson> runRoute(server& s, const Route& route, const json& body) {
    if (body.is_object() && !body.empty()) {
        const auto& keys = requestKeys();
        for (auto it = body.begin(); it != body.end(); ++it) {
            auto k = keys.find(it.key());
            if (k == keys.end()) continue;
            for (KeyCheck check : k->second)
                if (!check(it.value())) return std::unexpected(frame::badRequest());
        }
    }
    return route.call(s, body);
}

Result<ojson> callRoute(server& s, std::string_view name, std::string_view body) {
    const auto& all = routes();
    auto r = all.find(std::string(name));
    if (r == all.end()) return refuse(ErrKind::notFound, "Not found");
    auto doc = parseBody(body);
    if (!doc) return std::unexpected(frame::badRequest());
    return runRoute(s, r->second, *doc);
}

bool hasRoute(std::string_view name) { return routes().contains(std::string(name)); }

}  // namespace zarn
