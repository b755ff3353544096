#include "desktop/clipboard_api.h"

#include "crypto/crypto.h"
#include "desktop/clipboard.h"

namespace zarn {

namespace {

constexpr size_t kMaxClipBytes = 100000;
constexpr const char* kBusy = "clipboard is busy, try again";

// Cuts at most `max` bytes of UTF-8 without splitting a character.
void cutUtf8(std::string& s, size_t max) {
    if (s.size() <= max) return;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    crypto::wipe(s.data() + n, s.size() - n);
    s.resize(n);
}

Result<ojson> copyText(server& s, const ApiReq& r) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    if (r.Text.size() > kMaxClipBytes) return refuse(ErrKind::invalid, "That's too long to copy");
    int seconds = clipboardSeconds(s.st);
    if (!desktop::setClipboardFor(r.Text, r.On, seconds)) return fail(kBusy);
    ojson out;
    out["clearsIn"] = seconds;
    out["secret"] = r.On;
    return out;
}

Result<ojson> paste(server&, const ApiReq&) {
    auto text = desktop::readClipboard();
    if (!text) return fail(kBusy);
    cutUtf8(*text, kMaxClipBytes);
    ojson out;
    out["text"] = std::move(*text);
    return out;
}

}  // namespace

int clipboardSeconds(const settings& st) {
    switch (st.ClipSec) {
        case 10: case 20: case 30: case 60: case 90: return st.ClipSec;
        default: return 20;
    }
}

std::vector<Endpoint> clipboardEndpoints() {
    return {
        {"copy-text", false, copyText},
        {"paste", false, paste},
    };
}

}  // namespace zarn
