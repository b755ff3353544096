#pragma once
// status and the other endpoints that carry the vault through its session.
#include <string>

#include "api/frame.h"
#include "vault/sync.h"

namespace zarn {

// "status" and "lock" read nothing; "ping" keeps the page's session alive and takes in what other
// PCs wrote to the vault file since the last ping.
Result<ojson> statusEndpoint(server& s, const NoRequest& r);
Result<ojson> pingEndpoint(server& s, const NoRequest& r);
Result<ojson> lockEndpoint(server& s, const NoRequest& r);

// "create" and "unlock": the master password.
struct PasswordReq {
    std::string password;
    static constexpr auto keys() { return std::tuple{key("password", &PasswordReq::password)}; }
};
Result<ojson> createEndpoint(server& s, const PasswordReq& r);
Result<ojson> unlockEndpoint(server& s, const PasswordReq& r);

// "recover": the recovery code and the new master password.
struct RecoverReq {
    std::string code;
    std::string newPassword;
    static constexpr auto keys() {
        return std::tuple{key("code", &RecoverReq::code), key("new", &RecoverReq::newPassword)};
    }
};
Result<ojson> recoverEndpoint(server& s, const RecoverReq& r);

// "change-master": the current master password and the new one.
struct ChangeMasterReq {
    std::string current;
    std::string newPassword;
    static constexpr auto keys() {
        return std::tuple{key("current", &ChangeMasterReq::current), key("new", &ChangeMasterReq::newPassword)};
    }
};
Result<ojson> changeMasterEndpoint(server& s, Vault& v, const ChangeMasterReq& r);

// "new-recovery": a new recovery code, after the master password.
Result<ojson> newRecoveryEndpoint(server& s, Vault& v, const PasswordReq& r);

// The ping's sync of the open vault (`mu` held): the disk file every time, the conflict copies
// on the server's clock. Nothing while locked.
syncResult syncOpenVault(server& s);

// The status object the page reads at start and after every lock.
ojson statusView(server& s);

// One more wrong secret: wait half a second per failure in a row, at most 5 seconds (`mu` held,
// so parallel guesses wait too).
void slowDown(server& s);

}  // namespace zarn
