// The client's Linux backend: libcurl, one easy handle per request, redirects left to the caller.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <optional>

#include "net/backend.h"

namespace zarn::net {

namespace {

struct exchange {
    response r;
    size_t maxBytes = 0;
    bool tooLarge = false;
    bool headersDone = false;  // the blank line after the last answer's headers was seen
    const std::function<Status(const std::string&)>* connectCheck = nullptr;
    std::optional<Error> refused;  // the connection check's error, when it refused an address
    CURL* handle = nullptr;
    curl_off_t headerLimitUs = 0;  // the wait for headers once the request is out; 0: none
    bool sawHeaders = false;
    bool headersLate = false;
};

// Ends an exchange whose answer has not begun within the header time-out of sending the request.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& x = *static_cast<exchange*>(user);
    if (x.sawHeaders || x.headerLimitUs <= 0) return 0;
    curl_off_t sent = 0, total = 0;
    curl_easy_getinfo(x.handle, CURLINFO_PRETRANSFER_TIME_T, &sent);
    curl_easy_getinfo(x.handle, CURLINFO_TOTAL_TIME_T, &total);
    if (sent > 0 && total - sent > x.headerLimitUs) {
        x.headersLate = true;
        return 1;
    }
    return 0;
}

std::string ipText(const curl_sockaddr& a) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.addr)->sin_addr, buf, sizeof buf);
    else if (a.family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a.addr)->sin6_addr, buf, sizeof buf);
    return buf;
}

// Every socket curl opens, for the first connection and each retry, passes the check with the
// address it is about to connect to; a refused one is never connected.
curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* a) {
    auto& x = *static_cast<exchange*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN && x.connectCheck && *x.connectCheck) {
        std::string ip = ipText(*a);
        auto ok = ip.empty() ? Status(fail("an address of an unknown kind")) : (*x.connectCheck)(ip);
        if (!ok) {
            if (!x.refused) x.refused = ok.error();
            return CURL_SOCKET_BAD;
        }
    }
    return socket(a->family, a->socktype, a->protocol);
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto& x = *static_cast<exchange*>(user);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    x.sawHeaders = true;
    if (line.starts_with("HTTP/")) {
        // A new status line (after a 100 Continue, say) starts the answer's headers afresh.
        x.r.headers.clear();
        x.r.reason.clear();
        x.headersDone = false;
        size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            std::string_view rest = line.substr(sp + 1);
            size_t sp2 = rest.find(' ');
            if (sp2 != std::string_view::npos) x.r.reason = std::string(rest.substr(sp2 + 1));
        }
    } else if (line.empty()) {
        x.headersDone = true;
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        x.r.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto& x = *static_cast<exchange*>(user);
    size_t len = size * n;
    if (x.r.body.size() + len > x.maxBytes) {
        x.tooLarge = true;
        return 0;  // makes curl stop with a write error
    }
    x.r.body.append(data, len);
    return len;
}

struct easyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct listFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<response> fetchOnce(const url& u, const std::vector<header>& headers,
                           std::chrono::steady_clock::time_point deadline, const options& o) {
    const size_t maxBytes = o.maxBytes;
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(std::string(errTimedOut));

    std::unique_ptr<CURL, easyFree> c(curl_easy_init());
    if (!c) return fail("could not start an HTTP request");
    std::unique_ptr<curl_slist, listFree> list;
    for (const auto& h : headers) {
        curl_slist* more = curl_slist_append(list.get(), (h.name + ": " + h.value).c_str());
        if (!more) return fail("could not start an HTTP request");
        (void)list.release();
        list.reset(more);
    }
    exchange x;
    x.maxBytes = maxBytes;
    x.connectCheck = &o.connectCheck;
    std::unique_ptr<curl_slist, listFree> pinned;
    if (auto ips = testResolve(u.host); !ips.empty()) {
        std::string entry = u.host + ":" + std::to_string(u.portNumber()) + ":";
        for (size_t i = 0; i < ips.size(); ++i)
            entry += (i ? "," : "") + (ips[i].find(':') != std::string::npos ? "[" + ips[i] + "]" : ips[i]);
        pinned.reset(curl_slist_append(nullptr, entry.c_str()));
        if (!pinned) return fail("could not start an HTTP request");
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    std::string address = u.text();
    CURL* h = c.get();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Certificates and host names are always verified; nothing in Zarn turns this off.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // time-outs without signals: requests run on many threads
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(left.count()));
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // A loopback service is never reached through a proxy.
    if (o.noProxy || loopbackHost(u.host)) curl_easy_setopt(h, CURLOPT_PROXY, "");
    if (o.connectTimeout.count() > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(o.connectTimeout.count()));
    x.handle = h;
    x.headerLimitUs = curl_off_t(o.headerTimeout.count()) * 1000;
    if (x.headerLimitUs > 0) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &x);
    if (pinned) curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK && x.refused) return std::unexpected(*x.refused);
    if (x.headersLate) return fail(std::string(errTimedOut));
    if (x.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) return fail(ErrKind::tooLarge, std::string(errTooLarge));
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail(std::string(errTimedOut));
    if (rc != CURLE_OK && x.headersDone) return fail(ErrKind::cutOff, std::string(errCutOff));
    if (rc != CURLE_OK) return fail(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    x.r.status = int(status);
    return std::move(x.r);
}

}  // namespace zarn::net
