#pragma once
// Errors are values: a sentence and a kind. The kind tells callers what went wrong without
// reading the text; only the API layer turns it into an HTTP status.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zarn {

enum class ErrKind : uint8_t {
    internal,       // not meant for the user: a lower layer's failure, reported as a failure
    invalid,        // the request itself is wrong; the sentence says how
    denied,         // a secret that proves who the user is did not match
    notFound,       // what the request names is not there
    conflict,       // the request clashes with the vault's state
    locked,         // no vault is open
    failed,         // the request was fine but could not be carried out; the sentence says why
    newerVault,     // the vault file was written by a newer Zarn
    wrongPassword,  // the master password does not open the vault
    wrongRecovery,  // the recovery code does not match the vault
    noRecovery,     // the vault has no recovery kit
    damaged,        // the vault file does not decrypt or parse
    tooLarge,       // an answer from the network passed its size limit
    cutOff,         // an answer from the network ended early
    endOfInput,     // a stream ended where a message was expected
    cancelled,      // the user cancelled a system prompt
};

struct Error {
    std::string msg;
    ErrKind kind = ErrKind::internal;
    // A sentence written for the user, shown as it stands.
    bool forUser() const {
        return kind == ErrKind::invalid || kind == ErrKind::denied || kind == ErrKind::notFound ||
               kind == ErrKind::conflict || kind == ErrKind::locked || kind == ErrKind::failed ||
               kind == ErrKind::newerVault;
    }
    bool is(ErrKind k) const { return kind == k; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string msg) { return std::unexpected(Error{std::move(msg)}); }
inline std::unexpected<Error> fail(ErrKind kind, std::string msg) {
    return std::unexpected(Error{std::move(msg), kind});
}

// A refusal meant for the user: a complete English sentence and its kind.
inline std::unexpected<Error> refuse(ErrKind kind, std::string msg) { return fail(kind, std::move(msg)); }

// Wrapping adds a short lower-case prefix and keeps the kind.
inline Error wrap(std::string_view prefix, Error e) {
    e.msg = std::string(prefix) + e.msg;
    return e;
}
inline std::unexpected<Error> failWrap(std::string_view prefix, Error e) {
    return std::unexpected(wrap(prefix, std::move(e)));
}

inline const Error errLocked{"Vault is locked", ErrKind::locked};

}  // namespace zarn
