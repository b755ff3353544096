#pragma once
// Changes of many items in one request: renames, bulk actions, tag renames and merging.
#include <string>
#include <vector>

#include "api/frame.h"

namespace zarn {

// "rename-many": {"renamed": n}.
struct RenameManyReq {
    Records renames;
    static constexpr auto keys() { return std::tuple{key("renames", &RenameManyReq::renames)}; }
};
Result<ojson> renameManyEndpoint(server& s, Vault& v, const RenameManyReq& r);

// "bulk": {"changed": n}, and for "trash" the new trash identifiers as "ids".
struct BulkReq {
    std::vector<std::string> names;
    std::string op;
    std::vector<std::string> tags;
    static constexpr auto keys() {
        return std::tuple{key("names", &BulkReq::names), key("op", &BulkReq::op), key("tags", &BulkReq::tags)};
    }
};
Result<ojson> bulkEndpoint(server& s, Vault& v, const BulkReq& r);

// "rename-tag": {"changed": n}.
struct RenameTagReq {
    std::string name;
    std::string next;
    static constexpr auto keys() {
        return std::tuple{key("name", &RenameTagReq::name), key("new", &RenameTagReq::next)};
    }
};
Result<ojson> renameTagEndpoint(server& s, Vault& v, const RenameTagReq& r);

// "merge": {"moved": n}.
struct MergeReq {
    std::string keep;
    std::vector<std::string> names;
    static constexpr auto keys() { return std::tuple{key("keep", &MergeReq::keep), key("names", &MergeReq::names)}; }
};
Result<ojson> mergeEndpoint(server& s, Vault& v, const MergeReq& r);

}  // namespace zarn
