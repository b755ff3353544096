#include "bridge/site.h"

#include <cctype>
#include <regex>
#include <set>
#include <vector>

#include "util/hosts.h"
#include "util/utf8.h"

namespace zarn {

namespace {

// Second-level registry suffixes under country codes, then hosting platforms on which users get
// sub-domains of their own (from the Public Suffix List's private section).
constexpr std::string_view kSuffixes =
    "co.uk org.uk ac.uk gov.uk me.uk ltd.uk plc.uk net.uk sch.uk nhs.uk com.au net.au org.au edu.au gov.au asn.au "
    "id.au co.nz net.nz org.nz govt.nz ac.nz school.nz co.jp ne.jp or.jp ac.jp go.jp gr.jp co.kr or.kr ne.kr go.kr "
    "ac.kr com.br net.br org.br gov.br edu.br com.cn net.cn org.cn gov.cn edu.cn com.hk net.hk org.hk edu.hk gov.hk "
    "com.tw net.tw org.tw edu.tw gov.tw com.sg net.sg org.sg edu.sg gov.sg com.my net.my org.my edu.my gov.my co.in "
    "net.in org.in firm.in gen.in ind.in ac.in edu.in gov.in co.za org.za net.za gov.za ac.za web.za com.mx net.mx "
    "org.mx gob.mx edu.mx com.ar net.ar org.ar gob.ar edu.ar com.tr net.tr org.tr gov.tr edu.tr co.il org.il net.il "
    "ac.il gov.il com.ua net.ua org.ua gov.ua edu.ua com.pl net.pl org.pl com.es org.es nom.es gob.es edu.es com.pt "
    "org.pt gov.pt edu.pt co.id or.id ac.id go.id web.id com.ph net.ph org.ph gov.ph edu.ph com.vn net.vn org.vn "
    "gov.vn edu.vn com.sa net.sa org.sa gov.sa edu.sa com.eg net.eg org.eg gov.eg edu.eg com.ng net.ng org.ng gov.ng "
    "edu.ng co.ke or.ke ac.ke go.ke com.co net.co org.co gov.co edu.co com.pe net.pe org.pe gob.pe edu.pe co.th "
    "in.th ac.th go.th or.th "
    "github.io gitlab.io netlify.app vercel.app herokuapp.com pages.dev workers.dev web.app firebaseapp.com "
    "appspot.com azurewebsites.net azurestaticapps.net cloudfront.net s3.amazonaws.com blogspot.com myshopify.com "
    "fly.dev onrender.com ngrok.io ngrok-free.app glitch.me surge.sh readthedocs.io neocities.org "
    "trycloudflare.com wixsite.com";

const std::set<std::string, std::less<>>& publicSuffixes() {
    static const std::set<std::string, std::less<>> table = [] {
        std::set<std::string, std::less<>> t;
        std::string_view all = kSuffixes;
        while (!all.empty()) {
            size_t sp = all.find(' ');
            std::string_view one = all.substr(0, sp);
            if (!one.empty()) t.emplace(one);
            all = sp == std::string_view::npos ? std::string_view{} : all.substr(sp + 1);
        }
        return t;
    }();
    return table;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// Bytes a host may never hold: blanks, controls and URL delimiters.
bool badHostByte(unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@' || c == '%' ||
           c == '<' || c == '>' || c == '"' || c == '`' || c == '{' || c == '}' || c == '|' || c == '^';
}

}  // namespace

std::string registrable(std::string_view host) {
    if (host.empty() || isIPAddress(host) || host.find('.') == std::string_view::npos) return {};
    if (privateHost(host)) return {};
    std::vector<std::string_view> labels;
    for (size_t at = 0;;) {
        size_t dot = host.find('.', at);
        labels.push_back(host.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    const auto& table = publicSuffixes();
    auto from = [&](size_t k) {
        size_t start = 0;
        for (size_t i = 0; i < k; ++i) start += labels[i].size() + 1;
        return host.substr(start);
    };
    for (size_t k = 0; k + 1 < labels.size(); ++k) {
        if (table.contains(from(k))) {
            if (k == 0) return {};
            return std::string(from(k - 1));
        }
    }
    return std::string(from(labels.size() - 2));
}

site parseSite(std::string_view raw, std::string_view defaultScheme) {
    std::string text(trimSpace(raw));
    if (text.empty()) return {};
    if (text.find("://") == std::string::npos) text = std::string(defaultScheme) + "://" + text;
    size_t sep = text.find("://");
    site out;
    std::string_view scheme(text.data(), sep);
    if (!validScheme(scheme)) return {};
    std::string_view rest = std::string_view(text).substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view hostPart, port;
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return {};
        hostPart = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return {};
            port = after.substr(1);
        }
        if (!isIPAddress(hostPart)) return {};
    } else {
        size_t colon = authority.find(':');
        hostPart = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    for (char c : port)
        if (c < '0' || c > '9') return {};
    if (port.size() > 5) return {};
    for (char c : hostPart)
        if (badHostByte(static_cast<unsigned char>(c))) return {};
    std::string host = asciiLower(hostPart);
    if (host.starts_with("www.")) host.erase(0, 4);
    if (host.ends_with('.')) host.pop_back();
    if (host.empty()) return {};
    out.scheme = asciiLower(scheme);
    out.reg = registrable(host);
    out.host = std::move(host);
    out.port = std::string(port);
    return out;
}

pageInfo pageSite(std::string_view url) {
    pageInfo p;
    p.page = parseSite(url, "https");
    if (p.page.host.empty()) return p;
    const std::string& h = p.page.host;
    p.acceptable = p.page.scheme == "https" ||
                   (p.page.scheme == "http" && (h == "localhost" || h == "127.0.0.1" || h == "::1"));
    return p;
}

std::string nameAsDomain(std::string_view name) {
    static const std::regex numberSuffix(R"(\s*\((?:restored )?\d+\)$)");
    static const std::regex domainLike(R"(^[a-z0-9-]+(\.[a-z0-9-]+)+$)");
    std::string bare = std::regex_replace(std::string(name), numberSuffix, "");
    bare = asciiLower(trimSpace(bare));
    return std::regex_match(bare, domainLike) ? bare : std::string();
}

site itemSite(const std::string& name, const Entry& item) {
    std::string address(trimSpace(item.url));
    if (address.empty()) {
        address = nameAsDomain(name);
        if (address.empty()) return {};
    }
    site s = parseSite(address, "https");
    s.scheme.clear();
    return s;
}

int siteMatch(const site& item, const site& page) {
    if (item.host.empty() || page.host.empty()) return 0;
    if (item.reg.empty() || page.reg.empty()) return item.host == page.host && item.port == page.port ? 2 : 0;
    if (item.host == page.host) return 2;
    if (item.reg == page.reg) return 1;
    return 0;
}

std::string siteTitle(const site& page) {
    if (page.reg.empty()) return page.host;
    std::string title = page.reg.substr(0, page.reg.find('.'));
    if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = char(title[0] - 'a' + 'A');
    return title;
}

}  // namespace zarn
