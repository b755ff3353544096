#pragma once
// Moving items in and out: importing another manager's rows, exporting every item, and the files
// kept inside items (with an item's own look).
#include <string>
#include <vector>

#include "api/frame.h"
#include "items/import.h"

namespace zarn {

// "import": {"added", "skipped", "renamed", "empty"}.
struct ImportReq {
    Records entries;
    static constexpr auto keys() { return std::tuple{key("entries", &ImportReq::entries)}; }
};
Result<ojson> importEndpoint(server& s, const ImportReq& r);

// The rows of an "entries" list; a row or value of the wrong shape is a bad request.
Result<std::vector<importEntry>> decodeImportRows(const json& rows);

// "export": after the master password and a save dialog, {"path", "count"} or {"cancelled"}.
struct ExportReq {
    std::string format;
    std::string password;
    static constexpr auto keys() {
        return std::tuple{key("format", &ExportReq::format), key("password", &ExportReq::password)};
    }
};
Result<ojson> exportEndpoint(server& s, const ExportReq& r);

// "attach": {"file": the stored file without its bytes}.
struct AttachReq {
    std::string name;
    std::string data;
    std::string fileName;
    std::string mime;
    static constexpr auto keys() {
        return std::tuple{key("name", &AttachReq::name), key("data", &AttachReq::data),
                          key("fileName", &AttachReq::fileName), key("mime", &AttachReq::mime)};
    }
};
Result<ojson> attachEndpoint(server& s, Vault& v, const AttachReq& r);

// One file of one item: "detach" removes it, "file" answers {"name", "mime", "data"}, "file-save"
// writes a copy where a save dialog says.
struct FileReq {
    std::string name;
    std::string id;
    static constexpr auto keys() { return std::tuple{key("name", &FileReq::name), key("id", &FileReq::id)}; }
};
Result<ojson> detachEndpoint(server& s, Vault& v, const FileReq& r);
Result<ojson> fileEndpoint(server& s, Vault& v, const FileReq& r);
Result<ojson> fileSaveEndpoint(server& s, const FileReq& r);

// "set-look": `on` clears the look, else the picture `data` or the color.
struct SetLookReq {
    std::string name;
    bool on = false;
    std::string data;
    std::string color;
    static constexpr auto keys() {
        return std::tuple{key("name", &SetLookReq::name), key("on", &SetLookReq::on), key("data", &SetLookReq::data),
                          key("color", &SetLookReq::color)};
    }
};
Result<ojson> setLookEndpoint(server& s, Vault& v, const SetLookReq& r);

}  // namespace zarn
