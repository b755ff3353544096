// The client's Windows backend: WinHTTP in synchronous mode, redirects left to the caller.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>
#include <ws2tcpip.h>

#include <memory>
#include <mutex>
#include <optional>

#include "util/wide.h"
#include "net/backend.h"

namespace zarn::net {

namespace {

struct handleClose {
    void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using handle = std::unique_ptr<void, handleClose>;

std::unexpected<Error> lastError(const char* step) {
    DWORD e = GetLastError();
    if (e == ERROR_WINHTTP_TIMEOUT) return fail(std::string(errTimedOut));
    if (e == ERROR_WINHTTP_SECURE_FAILURE) return fail("the server's certificate could not be verified");
    if (e == ERROR_WINHTTP_CANNOT_CONNECT) return fail("could not connect to the server");
    if (e == ERROR_WINHTTP_NAME_NOT_RESOLVED) return fail("could not resolve the server's name");
    return fail(std::string(step) + " failed (WinHTTP error " + std::to_string(e) + ")");
}

int msLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0x7fffffff ? 0x7fffffff : int(left.count());
}

// Every later wait may take only what is left of the deadline; connecting perhaps less.
bool setWaits(HINTERNET h, std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds connect = {},
              std::chrono::milliseconds headers = {}) {
    int ms = msLeft(deadline);
    int cms = connect.count() > 0 && connect.count() < ms ? int(connect.count()) : ms;
    if (ms <= 0 || !WinHttpSetTimeouts(h, ms, cms, ms, ms)) return false;
    // The wait for the answer's headers has a time-out of its own.
    DWORD wait = DWORD(headers.count() > 0 && headers.count() < ms ? int(headers.count()) : ms);
    WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    return true;
}

std::wstring queryText(HINTERNET req, DWORD what) {
    DWORD len = 0;
    WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &len,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || len == 0) return L"";
    std::wstring out(len / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, out.data(), &len, WINHTTP_NO_HEADER_INDEX))
        return L"";
    out.resize(len / sizeof(wchar_t));
    return out;
}

void readHeaders(HINTERNET req, response& r) {
    std::string raw = win32::toUtf8(queryText(req, WINHTTP_QUERY_RAW_HEADERS_CRLF));
    size_t start = raw.find("\r\n");  // skips the status line
    while (start != std::string::npos && start + 2 < raw.size()) {
        size_t end = raw.find("\r\n", start + 2);
        std::string line = raw.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
        if (size_t colon = line.find(':'); colon != std::string::npos) {
            size_t v = line.find_first_not_of(" \t", colon + 1);
            r.headers.push_back({line.substr(0, colon), v == std::string::npos ? "" : line.substr(v)});
        }
        start = end;
    }
}

// The addresses a name has, from the test resolver or the system's.
std::vector<std::string> resolve(const std::string& host) {
    if (auto ips = testResolve(host); !ips.empty()) return ips;
    static std::once_flag wsa;
    std::call_once(wsa, [] {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    });
    std::vector<std::string> out;
    addrinfoW hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfoW* list = nullptr;
    if (GetAddrInfoW(win32::toWide(host).c_str(), nullptr, &hints, &list) != 0) return out;
    for (addrinfoW* a = list; a; a = a->ai_next) {
        wchar_t buf[INET6_ADDRSTRLEN] = {};
        const void* at = nullptr;
        if (a->ai_family == AF_INET) at = &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6) at = &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (at && InetNtopW(a->ai_family, at, buf, INET6_ADDRSTRLEN)) out.push_back(win32::toUtf8(buf));
    }
    FreeAddrInfoW(list);
    return out;
}

struct connectWatch {
    const std::function<Status(const std::string&)>* check = nullptr;
    std::optional<Error> refused;
};

// WinHTTP names the address it connects to; one the check refuses voids the exchange.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    auto* w = reinterpret_cast<connectWatch*>(context);
    if (!w || status != WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER || !info || w->refused) return;
    auto ok = (*w->check)(win32::toUtf8(static_cast<const wchar_t*>(info)));
    if (!ok) w->refused = ok.error();
}

}  // namespace

Result<response> fetchOnce(const url& u, const std::vector<header>& headers,
                           std::chrono::steady_clock::time_point deadline, const options& o) {
    const size_t maxBytes = o.maxBytes;
    if (msLeft(deadline) <= 0) return fail(std::string(errTimedOut));
    // Every address the name has must pass before WinHTTP resolves it again and connects; the
    // address it then actually connects to is checked once more below.
    if (o.connectCheck) {
        auto ips = resolve(u.host);
        if (ips.empty()) return fail("could not resolve the server's name");
        for (const auto& ip : ips)
            if (auto ok = o.connectCheck(ip); !ok) return std::unexpected(ok.error());
    }
    std::wstring agent = win32::toWide(userAgent);
    for (const auto& h : headers)
        if (h.name.size() == 10 && _stricmp(h.name.c_str(), "User-Agent") == 0) agent = win32::toWide(h.value);
    bool direct = o.noProxy || loopbackHost(u.host);
    handle session(WinHttpOpen(agent.c_str(), direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return lastError("opening an HTTP session");
    if (!setWaits(session.get(), deadline)) return fail(std::string(errTimedOut));
    handle conn(WinHttpConnect(session.get(), win32::toWide(u.host).c_str(), INTERNET_PORT(u.portNumber()), 0));
    if (!conn) return lastError("connecting");
    DWORD flags = u.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
    handle req(WinHttpOpenRequest(conn.get(), L"GET", win32::toWide(u.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!req) return lastError("opening the request");
    // Redirects come back to the caller so that every hop is checked; no cookies are kept.
    DWORD off = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
    connectWatch watch{&o.connectCheck, std::nullopt};
    if (o.connectCheck) {
        DWORD_PTR ctx = reinterpret_cast<DWORD_PTR>(&watch);
        WinHttpSetOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &ctx, sizeof ctx);
        if (WinHttpSetStatusCallback(req.get(), onStatus, WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK)
            return lastError("watching the connection");
    }
    std::wstring extra;
    for (const auto& h : headers)
        if (_stricmp(h.name.c_str(), "User-Agent") != 0) extra += win32::toWide(h.name + ": " + h.value + "\r\n");
    if (!setWaits(req.get(), deadline, o.connectTimeout)) return fail(std::string(errTimedOut));
    bool sent = WinHttpSendRequest(req.get(), extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                                   extra.empty() ? 0 : DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
                                   reinterpret_cast<DWORD_PTR>(&watch));
    if (watch.refused) return std::unexpected(*watch.refused);
    if (!sent) return lastError("sending the request");
    if (!setWaits(req.get(), deadline, {}, o.headerTimeout)) return fail(std::string(errTimedOut));
    bool answered = WinHttpReceiveResponse(req.get(), nullptr);
    if (watch.refused) return std::unexpected(*watch.refused);
    if (!answered) return lastError("receiving the answer");

    response r;
    DWORD status = 0, len = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &len, WINHTTP_NO_HEADER_INDEX))
        return lastError("reading the status");
    r.status = int(status);
    r.reason = win32::toUtf8(queryText(req.get(), WINHTTP_QUERY_STATUS_TEXT));
    readHeaders(req.get(), r);
    std::string declared = r.headerValue("Content-Length");
    if (!declared.empty() && declared.size() < 20 && declared.find_first_not_of("0123456789") == std::string::npos &&
        std::stoull(declared) > maxBytes)
        return fail(ErrKind::tooLarge, std::string(errTooLarge));

    char buf[16384];
    for (;;) {
        if (!setWaits(req.get(), deadline)) return fail(std::string(errTimedOut));
        DWORD got = 0;
        if (!WinHttpReadData(req.get(), buf, sizeof buf, &got)) {
            if (GetLastError() == ERROR_WINHTTP_TIMEOUT) return fail(std::string(errTimedOut));
            return fail(ErrKind::cutOff, std::string(errCutOff));
        }
        if (got == 0) break;
        if (r.body.size() + got > maxBytes) return fail(ErrKind::tooLarge, std::string(errTooLarge));
        r.body.append(buf, got);
    }
    // The connection closed before the length the answer announced.
    if (!declared.empty() && declared.size() < 20 && declared.find_first_not_of("0123456789") == std::string::npos &&
        r.body.size() < std::stoull(declared))
        return fail(ErrKind::cutOff, std::string(errCutOff));
    return r;
}

}  // namespace zarn::net
