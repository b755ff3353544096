/*
 * Answers three page requests: a generated password, text put on the clipboard, and text read from
 * it. Both clipboard handlers share one byte limit, but copying refuses longer text while pasting
 * shortens it.
 */
#include "api/tools_api.h"

#include "crypto/crypto.h"
#include "desktop/clipboard.h"
#include "vault/generator.h"

namespace zarn {

namespace {

constexpr size_t kMaxClipBytes = 100000;
constexpr const char* kBusy = "clipboard is busy, try again";

// Cuts at most `max` bytes of UTF-8 without splitting a character.
void cutUtf8(std::string& s, size_t max) {
    if (s.size() <= max) return;
    // The byte at n is the first one dropped, so n steps back while that is a continuation byte.
    // If a two-byte character starts at 99,999, n goes from 100,000 to 99,999 and the whole
    // character is dropped.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    crypto::wipe(s.data() + n, s.size() - n);
    s.resize(n);
}

}  // namespace

Result<ojson> generateEndpoint(server&, const GenerateReq& r) {
    auto pw = generatePassword(r.length, r.symbols);
    if (!pw) return std::unexpected(pw.error());
    ojson out;
    out["password"] = *pw;
    // The JSON holds its own copy by now, so this one can be wiped.
    crypto::wipe(*pw);
    return out;
}

Result<ojson> copyTextEndpoint(server& s, Vault&, const CopyTextReq& r) {
    if (r.text.size() > kMaxClipBytes) return refuse(ErrKind::invalid, "That's too long to copy");
    int seconds = clipboardSeconds(s.st);
    if (!desktop::setClipboardFor(r.text, r.on, seconds)) return fail(kBusy);
    ojson out;
    out["clearsIn"] = seconds;
    out["secret"] = r.on;
    return out;
}

Result<ojson> pasteEndpoint(server&, const NoRequest&) {
    auto text = desktop::readClipboard();
    if (!text) return fail(kBusy);
    cutUtf8(*text, kMaxClipBytes);
    ojson out;
    out["text"] = std::move(*text);
    return out;
}

int clipboardSeconds(const settings& st) {
    switch (st.ClipSec) {
        case 10:
        case 20:
        case 30:
        case 60:
        case 90: return st.ClipSec;
        default: return 20;
    }
}

}  // namespace zarn
