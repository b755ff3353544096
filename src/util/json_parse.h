#pragma once
// Every JSON text Zarn reads (requests, the vault payload, settings, other files) is parsed here.
// Nesting is bounded: a deep document is refused while it is read, instead of building a tree
// that copying, printing or freeing would walk too deep.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn {

inline constexpr int kMaxJSONDepth = 64;

// Builds the tree from the parser's events through its public SAX interface, refusing a value
// as soon as it opens more than `maxDepth` nested containers.
template <class J>
class boundedBuilder : public nlohmann::json_sax<J> {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    boundedBuilder(J& root, int maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool null() override { return put(J(nullptr)); }
    bool boolean(bool v) override { return put(J(v)); }
    bool number_integer(number_integer_t v) override { return put(J(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(J(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(J(v)); }
    bool string(string_t& v) override { return put(J(std::move(v))); }
    bool binary(binary_t& v) override { return put(J::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(J::object()); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(J::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const typename J::exception&) override { return false; }

private:
    // Places a value in the open container (or as the root) and answers where it now lives.
    J* place(J&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        J& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        J& slot = top[key_];
        slot = std::move(v);
        return &slot;
    }
    bool put(J&& v) {
        place(std::move(v));
        return true;
    }
    bool open(J&& v) {
        if (int(stack_.size()) >= maxDepth_) return false;
        stack_.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    J& root_;
    int maxDepth_;
    std::vector<J*> stack_;
    string_t key_;
};

// The JSON value in [first, last): nothing when it is malformed, opens more than `maxDepth`
// nested containers, or (with `whole`) is followed by anything but white space.
template <class J = nlohmann::json, class It>
std::optional<J> parseJSON(It first, It last, bool whole = true, int maxDepth = kMaxJSONDepth) {
    J out;
    boundedBuilder<J> sax(out, maxDepth);
    bool ok = false;
    try {
        ok = J::sax_parse(first, last, &sax, J::input_format_t::json, whole);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return std::nullopt;
    return out;
}

template <class J = nlohmann::json>
std::optional<J> parseJSON(std::string_view text, bool whole = true, int maxDepth = kMaxJSONDepth) {
    return parseJSON<J>(text.begin(), text.end(), whole, maxDepth);
}

}  // namespace zarn
