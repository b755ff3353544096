#pragma once
// The page's tools that need no item: the password generator and the clipboard.
#include <cstdint>
#include <string>

#include "api/frame.h"

namespace zarn {

// "generate": {"password": ...}; needs no open vault and is not activity.
struct GenerateReq {
    int64_t length = 0;
    bool symbols = false;
    static constexpr auto keys() {
        return std::tuple{key("length", &GenerateReq::length), key("symbols", &GenerateReq::symbols)};
    }
};
Result<ojson> generateEndpoint(server& s, const GenerateReq& r);

// "copy-text": puts text on the clipboard, cleared after the set time when `on` (a secret).
struct CopyTextReq {
    std::string text;
    bool on = false;
    static constexpr auto keys() { return std::tuple{key("text", &CopyTextReq::text), key("on", &CopyTextReq::on)}; }
};
Result<ojson> copyTextEndpoint(server& s, Vault& v, const CopyTextReq& r);

// "paste": the clipboard's text, cut to 100,000 bytes.
Result<ojson> pasteEndpoint(server& s, const NoRequest& r);

// The clipboardSeconds setting: one of 10, 20, 30, 60 and 90, else 20.
int clipboardSeconds(const settings& st);

}  // namespace zarn
