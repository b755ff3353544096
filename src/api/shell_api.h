#pragma once
// Opening addresses and settings pages, and the screenshot the QR scanner reads.
#include <string>

#include "api/frame.h"

namespace zarn {

// "open-url": opens an http(s) address in the browser.
struct OpenUrlReq {
    std::string url;
    static constexpr auto keys() { return std::tuple{key("url", &OpenUrlReq::url)}; }
};
Result<ojson> openUrlEndpoint(server& s, Vault& v, const OpenUrlReq& r);
// "scan-screen": a screenshot as PNG; takes `mu` itself, never while the screen is captured.
Result<ojson> scanScreenEndpoint(server& s, const NoRequest& r);
// "open-startup-settings": the system's startup apps page.
Result<ojson> openStartupSettingsEndpoint(server& s, Vault& v, const NoRequest& r);

// The address to open for a text the page sent, or empty when it isn't an http(s) address.
std::string websiteAddress(const std::string& text);

}  // namespace zarn
