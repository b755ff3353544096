#pragma once
// A forward reader over JSON text for the large files read on every unlock (the vault file and
// its payload): records are decoded straight into the caller's structures, with no tree in
// between. It accepts exactly RFC 8259 JSON (strict UTF-8, no lone surrogates) and bounds the
// nesting depth. Errors are thrown as `jsonReader::failure` and caught by the caller that owns
// the text; a wrong type is `shapeError`, a text that is not JSON `syntaxError`.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zarn {

class jsonReader {
public:
    struct failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    struct syntaxError : failure {
        using failure::failure;
    };
    struct shapeError : failure {
        using failure::failure;
    };

    static constexpr int maxDepth = 256;

    enum class kind { null, boolean, number, string, array, object };

    struct number {
        enum { i64, u64, f64 } type = i64;
        int64_t i = 0;
        uint64_t u = 0;
        double d = 0;
    };

    // A UTF-8 byte order mark at the start is skipped, as the tree parser does.
    explicit jsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {
        if (text.starts_with("\xEF\xBB\xBF")) p_ += 3;
    }

    // The kind of the next value, told from its first byte (white space skipped).
    kind peek();
    // Consumes a null when one comes next.
    bool null();
    // A string value into `out`, replacing what it held.
    void string(std::string& out);
    // A string value as a view: into the text when it holds no escapes, else into `scratch`.
    std::string_view stringView(std::string& scratch);
    bool boolean();
    number num();
    // A number as a 64-bit integer, converting the way a C++ cast would (a fraction is cut off,
    // values beyond the range are clamped).
    int64_t integer();
    void skip();

    // Objects and arrays: `auto o = r.object(); while (o.next(key)) read the value;`
    class objectScope {
    public:
        // The next key into `key` (a view into the text or into `scratch`); false at the end.
        bool next(std::string_view& key);

    private:
        friend class jsonReader;
        explicit objectScope(jsonReader& r) : r_(r) {}
        jsonReader& r_;
        std::string scratch_;
        bool first_ = true;
    };
    class arrayScope {
    public:
        bool next();

    private:
        friend class jsonReader;
        explicit arrayScope(jsonReader& r) : r_(r) {}
        jsonReader& r_;
        bool first_ = true;
    };
    // An object or array; `what` names the value in the shape error for anything else.
    objectScope object(const char* what);
    arrayScope array(const char* what);

    // Only white space may remain.
    void finish();

    [[noreturn]] void syntax(const char* what) const;
    [[noreturn]] static void shape(const std::string& what);

private:
    void ws();
    void enter();
    void expect(char c, const char* what);
    void word(std::string_view w);
    // Decodes the rest of a string after its first escape, appending to `out`.
    void escaped(std::string& out);
    // Checks one UTF-8 sequence starting at `p_` and steps over it.
    void utf8();

    const char* p_;
    const char* end_;
    int depth_ = 0;
};

}  // namespace zarn
