// The Windows clipboard: text as CF_UNICODETEXT, and for secrets three registered formats that keep
// them out of clipboard history, the cloud clipboard and clipboard monitors.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "crypto/crypto.h"
#include "desktop/clipboard_os.h"

namespace zarn::desktop::clipos {

namespace {

constexpr size_t kMaxReadUnits = 1048576;

bool openClipboard() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (OpenClipboard(nullptr)) return true;
        if (attempt < 9) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool putFormat(UINT format, const void* data, size_t len) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, len);
    if (!block) return false;
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(p, data, len);
    GlobalUnlock(block);
    if (!SetClipboardData(format, block)) {
        GlobalFree(block);
        return false;
    }
    return true;  // the clipboard owns the block now
}

UINT regFormat(const wchar_t* name) { return RegisterClipboardFormatW(name); }

// UTF-8 to UTF-16 with a terminating zero unit; a zero character cannot be carried.
bool toUtf16(const std::string& s, std::vector<wchar_t>& out) {
    out.clear();
    out.reserve(s.size() + 1);
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        uint32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size() && (s[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            n = 2;
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size() && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            n = 3;
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size() && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
                   (s[i + 3] & 0xC0) == 0x80) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            n = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        if (cp == 0) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(wchar_t(0xD800 + (cp >> 10)));
            out.push_back(wchar_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(wchar_t(cp));
        }
        i += n;
    }
    out.push_back(0);
    return true;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string fromUtf16(const wchar_t* p, size_t n) {
    std::string out;
    out.reserve(n);
    auto put = [&](uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    };
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = uint16_t(p[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && uint16_t(p[i + 1]) >= 0xDC00 && uint16_t(p[i + 1]) <= 0xDFFF) {
            put(0x10000 + ((u - 0xD800) << 10) + (uint16_t(p[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

}  // namespace

bool setClipboard(const std::string& text, bool secret) {
    if (!openClipboard()) return false;
    EmptyClipboard();
    if (text.empty()) {
        CloseClipboard();
        return true;
    }
    std::vector<wchar_t> wide;
    bool ok = toUtf16(text, wide) && putFormat(CF_UNICODETEXT, wide.data(), wide.size() * sizeof(wchar_t));
    crypto::wipe(wide.data(), wide.size() * sizeof(wchar_t));
    if (ok && secret) {
        const DWORD zero = 0;
        for (const wchar_t* name : {L"ExcludeClipboardContentFromMonitorProcessing", L"CanIncludeInClipboardHistory",
                                    L"CanUploadToCloudClipboard"}) {
            if (UINT f = regFormat(name)) putFormat(f, &zero, sizeof zero);
        }
    }
    CloseClipboard();
    return ok;
}

std::optional<std::string> readText() {
    if (!openClipboard()) return std::nullopt;
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    if (!h) {
        CloseClipboard();
        return std::string();
    }
    auto* p = static_cast<const wchar_t*>(GlobalLock(h));
    if (!p) {
        CloseClipboard();
        return std::nullopt;
    }
    // Never read past the block, even when its text lacks the terminating zero.
    size_t limit = std::min(kMaxReadUnits, size_t(GlobalSize(h) / sizeof(wchar_t)));
    size_t n = 0;
    while (n < limit && p[n] != 0) ++n;
    std::string text = fromUtf16(p, n);
    GlobalUnlock(h);
    CloseClipboard();
    return text;
}

// Windows counts every change of the clipboard: the number taken after our copy names it.
std::string markAfterPut(const std::string&) { return std::to_string(GetClipboardSequenceNumber()); }

bool unchangedSince(const std::string& mark) {
    return !mark.empty() && std::to_string(GetClipboardSequenceNumber()) == mark;
}

}  // namespace zarn::desktop::clipos
