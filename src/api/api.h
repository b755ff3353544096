#pragma once
// The JSON API frame: the request record, the endpoint shape and how endpoints are registered.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/server.h"
#include "crypto/secret_bytes.h"
#include "util/error.h"
#include "util/json_write.h"

namespace zarn {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// The one record every JSON API body is decoded into; absent keys leave zero values.
struct ApiReq {
    std::vector<std::string> Tags;
    std::string Expires;
    std::string Data;
    std::string FileName;
    std::string Mime;
    std::string Keep;
    std::vector<std::string> Names;
    std::string Password;
    std::string Current;
    std::string New;
    std::string Code;
    std::string Name;
    std::string OriginalName;
    std::string Username;
    std::string URL;
    std::string Notes;
    std::string Field;
    int64_t Length = 0;
    int64_t Index = 0;
    bool Symbols = false;
    std::string Theme;
    std::string Custom;
    std::string Mode;
    int64_t AutoLockMinutes = 0;
    int64_t ClipboardSeconds = 0;
    std::optional<bool> LockWithWindows;
    std::optional<bool> Hotkey;
    json Entries = json::array();  // import rows, decoded by the import endpoint
    std::string Text;
    std::string Type;
    std::map<std::string, std::string> Extra;
    json Fields = json::array();   // custom fields, decoded by the item endpoints
    bool On = false;
    std::string ID;
    std::string Format;
    std::optional<bool> HelloUnlock;
    std::optional<bool> StartWithWindows;
    std::string Sort;
    std::optional<bool> ThemedCursor;
    std::optional<bool> SiteIcons;
    std::map<std::string, bool> UI;
    std::optional<bool> TwoFAHints;
    std::optional<bool> BrowserFill;
    std::optional<std::string> Language;
    json Renames = json::array();  // rename pairs, decoded by the bulk rename endpoint
    std::string Op;
    std::string Color;
};

// Decodes a request body; nothing on malformed JSON or a value of the wrong type.
std::optional<ApiReq> decodeApiReq(std::string_view body);
std::optional<ApiReq> decodeApiReqDoc(const json& doc);

// A JSON endpoint: a result (null answers {}) or an error.
using Handler = std::function<Result<ojson>(server&, const ApiReq&)>;

struct Endpoint {
    std::string name;
    bool raw = false;  // true: the handler takes `mu` itself (apiRaw); false: the frame holds it (api)
    Handler fn;
};

// Every JSON endpoint of the program, in registration order.
std::vector<Endpoint> allEndpoints();

// An answer's text (jsonText) written straight into wiped storage, for answers that may carry secrets.
crypto::SecretString jsonSecretText(const ojson& value);

// The status an error is answered with: its kind's, 500 for a failure.
int httpStatus(const Error& e);

// The vault accessor: errLocked when locked; otherwise records activity and gives the vault.
Result<Vault*> unlocked(server& s);

// Whether the vault file's metadata can be read at all.
bool vaultExists(const server& s);

}  // namespace zarn
