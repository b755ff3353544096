#include "vault/vault_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "util/base64.h"
#include "util/json_parse.h"
#include "util/paths.h"
#include "util/utf8.h"
#include "vault/argon2.h"
#include "vault/kdf_test_seam.h"

namespace zarn {

namespace testseam {
std::atomic<bool> cheapKdf{false};
}

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view codeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t codeSymbols = 30;
constexpr size_t kekLen = 32;
constexpr size_t dekLen = 32;

// Thrown only inside the parser and caught at its edge, where it becomes the "damaged" error.
struct badField : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string wrapAAD(std::string_view purpose) { return "movo:wrap:" + std::string(purpose); }

crypto::Bytes bytesField(const ojson& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    if (!it->is_string()) throw badField(std::string("\"") + key + "\" is not a Base64 text");
    auto b = base64Decode(it->get_ref<const std::string&>());
    if (!b) throw badField(std::string("\"") + key + "\" is not valid Base64");
    return std::move(*b);
}

std::string textField(const ojson& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    if (!it->is_string()) throw badField(std::string("\"") + key + "\" is not a text");
    return it->get<std::string>();
}

int64_t intField(const ojson& o, const char* key, int64_t lo, int64_t hi) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return 0;
    bool ok = it->is_number_integer();
    int64_t v = 0;
    if (ok && it->is_number_unsigned()) {
        uint64_t u = it->get<uint64_t>();
        ok = u <= uint64_t(std::numeric_limits<int64_t>::max());
        v = int64_t(u);
    } else if (ok) {
        v = it->get<int64_t>();
    }
    if (!ok || v < lo || v > hi) throw badField(std::string("\"") + key + "\" is not an integer in range");
    return v;
}

std::optional<wrappedKey> keyField(const ojson& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_object()) throw badField(std::string("\"") + key + "\" is not an object");
    const ojson& k = *it;
    constexpr int64_t i64max = std::numeric_limits<int64_t>::max();
    wrappedKey w;
    w.kdf = textField(k, "kdf");
    w.salt = bytesField(k, "salt");
    w.iterations = intField(k, "iterations", std::numeric_limits<int64_t>::min(), i64max);
    w.memoryKiB = uint32_t(intField(k, "memoryKiB", 0, std::numeric_limits<uint32_t>::max()));
    w.threads = uint8_t(intField(k, "threads", 0, 255));
    w.nonce = bytesField(k, "nonce");
    w.key = bytesField(k, "key");
    return w;
}

ojson keyJson(const wrappedKey& w) {
    ojson o = ojson::object();
    if (!w.kdf.empty()) o["kdf"] = w.kdf;
    o["salt"] = base64Encode(w.salt);
    o["iterations"] = w.iterations;
    if (w.memoryKiB) o["memoryKiB"] = w.memoryKiB;
    if (w.threads) o["threads"] = w.threads;
    o["nonce"] = base64Encode(w.nonce);
    o["key"] = base64Encode(w.key);
    return o;
}

void readItems(const ojson& items, vaultData& d) {
    if (items.is_null()) return;
    if (!items.is_object()) throw badField("\"items\" is not an object");
    for (auto it = items.begin(); it != items.end(); ++it) d.items[it.key()] = it.value();
}

// Serialises the payload straight into wiped storage, without copying the records: names of
// items and icons in byte order, each record as the item model gave it. Text that is not valid
// UTF-8 is replaced rather than failing the save.
crypto::SecretString payloadText(const vaultData& d) {
    crypto::SecretString out;
    nlohmann::detail::serializer<ojson> s(nlohmann::detail::output_adapter<char, crypto::SecretString>(out), ' ',
                                          ojson::error_handler_t::replace);
    auto text = [&](const std::string& t) { s.dump(ojson(t), false, false, 0); };
    out += "{\"items\":{";
    bool first = true;
    for (const auto& [name, entry] : d.items) {
        if (!first) out += ',';
        first = false;
        text(name);
        out += ':';
        s.dump(entry, false, false, 0);
    }
    out += '}';
    if (!d.trash.empty()) {
        out += ",\"trash\":[";
        for (size_t i = 0; i < d.trash.size(); ++i) {
            if (i) out += ',';
            s.dump(d.trash[i], false, false, 0);
        }
        out += ']';
    }
    if (!d.icons.empty()) {
        ojson icons = ojson::object();
        for (const auto& [host, icon] : d.icons) {
            ojson i = ojson::object();
            if (!icon.png.empty()) i["png"] = base64Encode(icon.png);
            i["checked"] = icon.checked;
            icons[host] = std::move(i);
        }
        out += ",\"icons\":";
        s.dump(icons, false, false, 0);
    }
    out += '}';
    return out;
}

}  // namespace

std::string payloadAAD(int64_t version) { return "movo:v" + std::to_string(version); }

Result<crypto::SecretBytes> formatOneKey(std::string_view password, const vaultFile& f) {
    if (f.iterations < 1 || f.iterations > 10000000 || f.salt.empty()) return fail("unsupported key settings");
    return crypto::pbkdf2Sha256(crypto::view(password), f.salt, uint32_t(f.iterations), kekLen);
}

std::string formatOneAAD(const vaultFile& f) {
    return "olmar:v1:" + std::string(f.salt.begin(), f.salt.end());
}

Result<crypto::SecretBytes> wrappedKey::deriveKEK(std::string_view secret) const {
    auto unsupported = [] { return fail("unsupported key settings"); };
    if (salt.size() < 8 || salt.size() > 64) return unsupported();
    auto pw = crypto::view(secret);
    if (kdf == "argon2id") {
        if (iterations < 1 || iterations > 20 || memoryKiB < 8192 || memoryKiB > 1048576 || threads < 1 ||
            threads > 16)
            return unsupported();
        return argon2id(pw, salt, {}, {}, uint32_t(iterations), memoryKiB, threads, kekLen);
    }
    if (!kdf.empty() || iterations < 10000 || iterations > 10000000) return unsupported();
    return crypto::pbkdf2Sha256(pw, salt, uint32_t(iterations), kekLen);
}

Result<wrappedKey> wrap(crypto::ByteView dek, std::string_view secret, int64_t iterations, std::string_view purpose) {
    if (purpose != "master" && purpose != "recovery") return fail("unknown key purpose");
    const bool cheap = testseam::cheapKdf.load();
    wrappedKey w;
    w.salt.resize(16);
    if (auto ok = crypto::randomBytes(w.salt); !ok) return std::unexpected(ok.error());
    w.iterations = iterations;
    if (purpose == "master") {
        w.kdf = "argon2id";
        w.iterations = cheap ? 1 : argonTime;
        w.memoryKiB = cheap ? 8192 : argonMemKiB;
        w.threads = uint8_t(cheap ? 1 : argonThreads);
    } else if (cheap) {
        w.iterations = std::min<int64_t>(iterations, 10000);
    }
    auto kek = w.deriveKEK(secret);
    if (!kek) return std::unexpected(kek.error());
    w.nonce.resize(crypto::gcmNonceLen);
    if (auto ok = crypto::randomBytes(w.nonce); !ok) return std::unexpected(ok.error());
    auto sealed = crypto::aesGcmSeal(*kek, w.nonce, dek, crypto::view(wrapAAD(purpose)));
    if (!sealed) return std::unexpected(sealed.error());
    w.key = std::move(*sealed);
    return w;  // the KEK wipes itself here
}

std::optional<crypto::SecretBytes> unwrap(const std::optional<wrappedKey>& w, std::string_view secret,
                                          std::string_view purpose) {
    if (!w || w->iterations <= 0 || (!w->kdf.empty() && w->kdf != "argon2id")) return std::nullopt;
    auto kek = w->deriveKEK(secret);
    if (!kek) return std::nullopt;
    auto dek = crypto::aesGcmOpen(*kek, w->nonce, w->key, crypto::view(wrapAAD(purpose)));
    if (!dek || dek->size() != dekLen) return std::nullopt;
    return std::move(*dek);
}

Result<std::string> newRecoveryCode() {
    // Bytes at or above the largest multiple of the alphabet size are drawn again, so every
    // symbol is equally likely whatever the alphabet's size.
    constexpr unsigned limit = 256 - 256 % codeAlphabet.size();
    std::string code;
    code.reserve(codeSymbols + codeSymbols / 5);
    uint8_t buf[64];
    size_t used = sizeof buf;
    for (size_t i = 0; i < codeSymbols;) {
        if (used == sizeof buf) {
            if (auto ok = crypto::randomBytes(buf); !ok) {
                crypto::wipe(code);
                return std::unexpected(ok.error());
            }
            used = 0;
        }
        uint8_t r = buf[used++];
        if (r >= limit) continue;
        if (i > 0 && i % 5 == 0) code += '-';
        code += codeAlphabet[r % codeAlphabet.size()];
        ++i;
    }
    crypto::wipe(buf, sizeof buf);
    return code;
}

std::string normalizeCode(std::string_view typed) {
    typed = trimSpace(typed);
    std::string out;
    out.reserve(typed.size());
    for (size_t i = 0; i < typed.size();) {
        size_t start = i;
        char32_t c = nextCodePoint(typed, i);
        // Any Unicode space counts as a blank: codes pasted from a document often carry no-break ones.
        if (c == '-' || isSpace(c)) continue;
        if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        if (c == 'O') c = '0';
        else if (c == 'I' || c == 'L') c = '1';
        if (c < 0x80) out += char(c);
        else out.append(typed.substr(start, i - start));
    }
    return out;
}

Result<vaultFile> parseVaultFile(std::string_view text) {
    vaultFile f;
    try {
        auto parsed = parseJSON<ojson>(text);
        if (!parsed) throw badField("not valid JSON, or nested too deep");
        ojson& o = *parsed;
        if (!o.is_object()) throw badField("not a JSON object");
        constexpr int64_t i64max = std::numeric_limits<int64_t>::max();
        f.version = intField(o, "version", std::numeric_limits<int64_t>::min(), i64max);
        f.master = keyField(o, "master");
        f.recovery = keyField(o, "recovery");
        f.kdf = textField(o, "kdf");
        f.iterations = intField(o, "iterations", std::numeric_limits<int64_t>::min(), i64max);
        f.salt = bytesField(o, "salt");
        f.nonce = bytesField(o, "nonce");
        f.ciphertext = bytesField(o, "ciphertext");
    } catch (const std::exception& e) {
        return fail(std::string("vault file is damaged: ") + e.what());
    }
    if (f.version < 1 || f.version > vaultVersion)
        return fail("this vault was made by a newer version of Zarn (format " + std::to_string(f.version) + ")");
    return f;
}

Result<vaultFile> readVaultFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) return fail("open " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail("read " + path + ": " + std::strerror(errno));
    return parseVaultFile(text.str());
}

std::string serializeVaultFile(const vaultFile& f) {
    ojson o = ojson::object();
    o["version"] = f.version;
    if (f.master) o["master"] = keyJson(*f.master);
    if (f.recovery) o["recovery"] = keyJson(*f.recovery);
    if (!f.kdf.empty()) o["kdf"] = f.kdf;
    if (f.iterations) o["iterations"] = f.iterations;
    if (!f.salt.empty()) o["salt"] = base64Encode(f.salt);
    o["nonce"] = base64Encode(f.nonce);
    o["ciphertext"] = base64Encode(f.ciphertext);
    return o.dump();
}

Result<vaultData> decryptData(crypto::ByteView dek, const vaultFile& f, std::string_view aad) {
    auto plain = crypto::aesGcmOpen(dek, f.nonce, f.ciphertext, crypto::view(aad));
    if (!plain) return std::unexpected(plain.error());
    vaultData d;
    try {
        // The parser reads straight from the secret buffer, so no unwiped copy of the text exists.
        auto parsed = parseJSON<ojson>(plain->begin(), plain->end());
        if (!parsed) throw badField("payload is not valid JSON, or nested too deep");
        ojson& o = *parsed;
        if (f.version < 3) {
            readItems(o, d);
        } else {
            if (!o.is_object()) throw badField("payload is not an object");
            if (auto it = o.find("items"); it != o.end()) readItems(*it, d);
            if (auto it = o.find("trash"); it != o.end() && !it->is_null()) {
                if (!it->is_array()) throw badField("\"trash\" is not a list");
                d.trash.assign(it->begin(), it->end());
            }
            if (auto it = o.find("icons"); it != o.end() && !it->is_null()) {
                if (!it->is_object()) throw badField("\"icons\" is not an object");
                for (auto i = it->begin(); i != it->end(); ++i) {
                    if (!i.value().is_object()) throw badField("an icon is not an object");
                    d.icons[i.key()] = siteIcon{bytesField(i.value(), "png"), textField(i.value(), "checked")};
                }
            }
        }
    } catch (const std::exception& e) {
        return fail(std::string("payload is damaged: ") + e.what());
    }
    return d;  // `plain` wipes itself on every path
}

Status encryptData(crypto::ByteView dek, const vaultData& data, vaultFile& f) {
    crypto::Bytes nonce(crypto::gcmNonceLen);
    if (auto ok = crypto::randomBytes(nonce); !ok) return ok;
    crypto::SecretString text;
    try {
        text = payloadText(data);
    } catch (const std::exception& e) {
        return fail(std::string("could not encode the vault: ") + e.what());
    }
    auto sealed = crypto::aesGcmSeal(dek, nonce, crypto::view(text), crypto::view(payloadAAD(vaultVersion)));
    if (!sealed) return std::unexpected(sealed.error());
    f.version = vaultVersion;
    f.kdf.clear();
    f.iterations = 0;
    f.salt.clear();
    f.nonce = std::move(nonce);
    f.ciphertext = std::move(*sealed);
    return {};
}

}  // namespace zarn
