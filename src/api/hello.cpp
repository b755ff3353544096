#include "api/hello.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "desktop/hello_os.h"
#include "desktop/keyguard.h"
#include "api/settings_api.h"
#include "vault/backups.h"
#include "vault/vault.h"
#include "util/tasks.h"

namespace zarn {

namespace {

constexpr std::chrono::seconds helloPeriod{604800};  // 7 days after the master password

constexpr const char* useMaster = "Unlock with your master password this time.";
constexpr const char* notVerified = "Windows Hello didn't verify you";
constexpr const char* notSetUp =
    "Windows Hello isn't set up on this PC. Set up a PIN, fingerprint or face in Windows Settings → Accounts → "
    "Sign-in options.";

class SystemVerifier final : public HelloVerifier {
public:
    Result<bool> verify(const std::string& message) override { return desktop::helloVerify(message); }
};

// Lets go of a mutex the caller holds for as long as it lives, and takes it back.
class Released {
public:
    explicit Released(std::mutex& m) : m_(m) { m_.unlock(); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() { m_.lock(); }

private:
    std::mutex& m_;
};

}  // namespace

HelloVerifier& systemHelloVerifier() {
    static SystemVerifier v;
    return v;
}

void rememberForHello(server& s) {
    forgetHello(s);
    s.masterAt = s.now();
    s.masterWall = s.clock->wall();
    if (!s.st.helloOn() || !s.helloAvail || !s.v) return;
    // protectKey works on its own wiped copy; a failure leaves Hello unlock unoffered.
    if (auto sealed = desktop::protectKey(s.v->DEK().view())) s.helloKey = std::move(*sealed);
}

bool helloReady(server& s) {
    if (!s.st.helloOn() || !s.helloAvail || s.helloKey.empty() || s.masterAt == MonoTime{}) return false;
    // The monotonic clock cannot be set back; the wall clock also counts the time spent asleep.
    return s.now() - s.masterAt < helloPeriod && s.clock->wall() - s.masterWall < helloPeriod;
}

void forgetHello(server& s) { s.helloKey.clear(); }

void probeHello(server& s) {
    startTask([&s] {
        bool ok = desktop::helloAvailable();
        std::lock_guard l(s.mu);
        s.helloAvail = ok;
    });
}

// With the frame's `mu` held; released while the prompt is open.
Result<ojson> helloUnlockEndpoint(server& s, const NoRequest&) {
    if (!helloReady(s)) return refuse(ErrKind::invalid, useMaster);
    if (s.v) return ojson::object();
    crypto::SecretBytes sealed = s.helloKey;
    std::string path = s.path;
    Result<bool> verified;
    {
        Released unlocked(s.mu);
        verified = s.hello->verify("Unlock Zarn");
    }
    if (!verified) return refuse(ErrKind::failed, "Windows Hello didn't work: " + verified.error().msg);
    if (!*verified) return refuse(ErrKind::denied, notVerified);
    // While the prompt was open the vault may have been unlocked, another one put in use, or the
    // key forgotten: only the same key for the same file may open it.
    if (s.v) return ojson::object();
    if (s.path != path || !(s.helloKey == sealed) || !helloReady(s)) return refuse(ErrKind::invalid, useMaster);
    auto dek = desktop::unprotectKey(sealed.view());
    if (!dek) {
        forgetHello(s);
        return refuse(ErrKind::failed, "Windows Hello couldn't unlock this time. Use your master password.");
    }
    auto opened = openVaultDEK(path, dek->view());
    dek->clear();
    if (!opened) {
        forgetHello(s);
        return refuse(ErrKind::failed, "The vault changed since you last used your master password. Use it this time.");
    }
    s.v = *opened;
    s.fails = 0;
    s.lastActive = s.now();
    autoBackup(s.path, s.clock->wall());
    return ojson{{"hasRecovery", s.v->HasRecovery()}};
}

// Takes `mu` itself, never while the prompt is open.
Result<ojson> helloEnableEndpoint(server& s, const HelloEnableReq& r) {
    bool available;
    {
        std::lock_guard l(s.mu);
        if (auto v = unlocked(s); !v) return std::unexpected(v.error());
        available = s.helloAvail;
    }
    if (r.on) {
        if (!available) return refuse(ErrKind::invalid, notSetUp);
        auto verified = s.hello->verify("Turn on Windows Hello for Zarn");
        if (!verified) return refuse(ErrKind::failed, "Windows Hello didn't work: " + verified.error().msg);
        if (!*verified) return refuse(ErrKind::denied, notVerified);
    }
    std::lock_guard l(s.mu);
    if (auto saved = updateSettings(s.st, s.path, [&](settings& st) { st.HelloUnlock = r.on; }); !saved)
        return std::unexpected(saved.error());
    if (r.on) {
        // Turning Hello on is no proof of the master password: the 7 days still count from it.
        MonoTime at = s.masterAt;
        WallTime wall = s.masterWall;
        rememberForHello(s);
        if (at != MonoTime{}) {
            s.masterAt = at;
            s.masterWall = wall;
        }
    } else {
        forgetHello(s);
    }
    return ojson{{"prefs", prefsView(s)}};
}

}  // namespace zarn
