#pragma once
// Errors are values: a message and, for errors meant for the user, the HTTP status to answer.
#include <expected>
#include <string>
#include <string_view>

namespace zarn {

struct Error {
    std::string msg;
    int code = 0;  // non-zero: an error meant for the user (an apiErr) with this HTTP status
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string msg) { return std::unexpected(Error{std::move(msg), 0}); }

// An error meant for the user: a complete English sentence and its status.
inline std::unexpected<Error> apiErr(int code, std::string msg) {
    return std::unexpected(Error{std::move(msg), code});
}

// Wrapping adds a short lower-case prefix and keeps the status, so the API frame still finds it.
inline Error wrap(std::string_view prefix, Error e) {
    e.msg = std::string(prefix) + e.msg;
    return e;
}
inline std::unexpected<Error> failWrap(std::string_view prefix, Error e) {
    return std::unexpected(wrap(prefix, std::move(e)));
}

inline const Error errLocked{"Vault is locked", 423};

}  // namespace zarn
