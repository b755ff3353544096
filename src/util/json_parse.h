#pragma once
// Every JSON text Zarn reads (requests, the vault payload, settings, other files) is parsed here.
// Nesting is bounded: a deep document is refused while it is read, instead of building a tree
// that copying, printing or freeing would walk too deep.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zarn {

inline constexpr int kMaxJSONDepth = 64;

namespace json_detail {

template <class J>
class DepthBoundedSax : public nlohmann::detail::json_sax_dom_parser<J> {
    using Base = nlohmann::detail::json_sax_dom_parser<J>;

public:
    explicit DepthBoundedSax(J& out) : Base(out, false) {}
    bool start_object(std::size_t n) { return ++depth_ <= kMaxJSONDepth && Base::start_object(n); }
    bool start_array(std::size_t n) { return ++depth_ <= kMaxJSONDepth && Base::start_array(n); }
    bool end_object() { return --depth_, Base::end_object(); }
    bool end_array() { return --depth_, Base::end_array(); }

private:
    int depth_ = 0;
};

}  // namespace json_detail

// The JSON value in [first, last): nothing when it is malformed, nested deeper than
// kMaxJSONDepth, or (with `whole`) followed by anything but white space.
template <class J = nlohmann::json, class It>
std::optional<J> parseJSON(It first, It last, bool whole = true) {
    J out;
    json_detail::DepthBoundedSax<J> sax(out);
    bool ok = false;
    try {
        ok = J::sax_parse(first, last, &sax, nlohmann::detail::input_format_t::json, whole);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok || out.is_discarded()) return std::nullopt;
    return out;
}

template <class J = nlohmann::json>
std::optional<J> parseJSON(std::string_view text, bool whole = true) {
    return parseJSON<J>(text.begin(), text.end(), whole);
}

}  // namespace zarn
