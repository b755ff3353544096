#pragma once
// The JSON API frame: each endpoint's own request record, how its body is decoded, and the route
// that binds a name to a handler. A handler gets its decoded request and, when it says it needs
// one, the open vault; it answers a JSON value or an error whose kind becomes the HTTP status.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "api/api.h"
#include "api/server.h"
#include "util/error.h"

namespace zarn {

class Vault;

// A request's list of records ("entries", "fields", "renames"): kept as JSON for the handler that
// owns their type. It must be a list whose members are objects (or null).
struct Records {
    json list = json::array();
};

// One request key: its name in the body and the member of the request record it fills.
template <class R, class T>
struct Key {
    const char* name;
    T R::*member;
};
template <class R, class T>
constexpr Key<R, T> key(const char* name, T R::*member) {
    return {name, member};
}

// A request with nothing to read.
struct NoRequest {
    static constexpr std::tuple<> keys() { return {}; }
};

// Each decoder returns false when the value has the wrong type; null leaves the zero value.
bool decodeValue(const json& v, std::string& out);
bool decodeValue(const json& v, std::optional<std::string>& out);
bool decodeValue(const json& v, int64_t& out);
bool decodeValue(const json& v, bool& out);
bool decodeValue(const json& v, std::optional<bool>& out);
bool decodeValue(const json& v, std::vector<std::string>& out);
bool decodeValue(const json& v, std::map<std::string, std::string>& out);
bool decodeValue(const json& v, std::map<std::string, bool>& out);
bool decodeValue(const json& v, Records& out);

// The record `R::keys()` describes, from a parsed body: null gives the zero record, keys the
// record does not name are passed over, and a body that is not an object or a value of the
// wrong type gives nothing.
template <class R>
std::optional<R> decodeRequest(const json& doc) {
    R r{};
    if (doc.is_null()) return r;
    if (!doc.is_object()) return std::nullopt;
    bool ok = true;
    for (auto it = doc.begin(); ok && it != doc.end(); ++it) {
        std::apply(
            [&](const auto&... k) {
                (void)((it.key() == k.name && ((ok = decodeValue(it.value(), r.*(k.member))), true)) || ...);
            },
            R::keys());
    }
    if (!ok) return std::nullopt;
    return r;
}

// The request body, parsed once for the route: "{}" costs nothing; only the first JSON value
// counts. Nothing when it is not JSON.
std::optional<json> parseBody(std::string_view body);

// Whether a value has the type a request key takes.
using KeyCheck = bool (*)(const json&);
template <class T>
bool hasType(const json& v) {
    T probe{};
    return decodeValue(v, probe);
}

// An endpoint as the frame calls it.
struct Route {
    std::string name;
    // Each request key it reads, with its type.
    std::vector<std::pair<std::string, KeyCheck>> keys;
    // The frame holds `mu` around the handler, unless the handler takes it itself (work that must
    // not hold the lock throughout: network fetches, system prompts, file choosers).
    bool ownLock = false;
    std::function<Result<ojson>(server&, const json& body)> call;
};

namespace frame {
inline Error badRequest() { return Error{"bad request", ErrKind::invalid}; }

template <class R>
std::vector<std::pair<std::string, KeyCheck>> keysOf() {
    std::vector<std::pair<std::string, KeyCheck>> out;
    std::apply(
        [&](const auto&... k) {
            (out.emplace_back(k.name, &hasType<std::remove_cvref_t<decltype(std::declval<R&>().*(k.member))>>), ...);
        },
        R::keys());
    return out;
}
}  // namespace frame

// Handlers: (server&, const R&) for endpoints that need no open vault, (server&, Vault&, const R&)
// for those that do: the frame answers a locked vault for them and records the activity.
template <class R>
Route route(std::string name, Result<ojson> (*fn)(server&, const R&)) {
    return {std::move(name), frame::keysOf<R>(), false, [fn](server& s, const json& body) -> Result<ojson> {
                auto req = decodeRequest<R>(body);
                if (!req) return std::unexpected(frame::badRequest());
                std::lock_guard l(s.mu);
                return fn(s, *req);
            }};
}
template <class R>
Route route(std::string name, Result<ojson> (*fn)(server&, Vault&, const R&)) {
    return {std::move(name), frame::keysOf<R>(), false, [fn](server& s, const json& body) -> Result<ojson> {
                auto req = decodeRequest<R>(body);
                if (!req) return std::unexpected(frame::badRequest());
                std::lock_guard l(s.mu);
                auto v = unlocked(s);
                if (!v) return std::unexpected(v.error());
                return fn(s, **v, *req);
            }};
}
// A handler that takes `mu` itself, for the stretches it may hold it.
template <class R>
Route routeOwnLock(std::string name, Result<ojson> (*fn)(server&, const R&)) {
    return {std::move(name), frame::keysOf<R>(), true, [fn](server& s, const json& body) -> Result<ojson> {
                auto req = decodeRequest<R>(body);
                if (!req) return std::unexpected(frame::badRequest());
                return fn(s, *req);
            }};
}

// Every JSON endpoint, by name: the one route table.
const std::map<std::string, Route>& routes();

// Runs a route on a parsed body. A key any endpoint reads means the same everywhere in the API:
// a value of another type is refused with 400 "bad request" whichever endpoint it is sent to.
Result<ojson> runRoute(server& s, const Route& route, const json& body);

// Calls an endpoint as the HTTP frame does, body text in, answer out (for the frame and tests).
Result<ojson> callRoute(server& s, std::string_view name, std::string_view body);
// Whether an endpoint of that name exists.
bool hasRoute(std::string_view name);

}  // namespace zarn
