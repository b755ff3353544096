#pragma once
// The one request record of the browser bridge, as the extension sends it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

inline constexpr size_t bridgeMaxBody = 65536;

struct bridgeReq {
    std::string Type;
    std::string URL;
    std::string Name;
    std::string Username;
    std::string Password;
    std::string Ext;
    int64_t Prot = 0;

    ~bridgeReq();  // wipes the password
};

// A JSON object with string fields and a numeric "proto"; nothing for anything else.
std::optional<bridgeReq> decodeBridgeReq(std::string_view body);
// The JSON form, empty keys left out.
std::string encodeBridgeReq(const bridgeReq& r);

}  // namespace zarn
