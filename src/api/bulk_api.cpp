#include "api/bulk_api.h"

#include "items/bulk.h"

namespace zarn {

namespace {

// The request's pairs; a later pair with the same "from" replaces an earlier one in its place.
Result<std::vector<renamePair>> readPairs(const json& raw) {
    std::vector<renamePair> pairs;
    std::map<std::string, size_t> at;
    for (const auto& item : raw) {
        renamePair p;
        if (item.is_object()) {
            for (auto [name, out] : {std::pair{"from", &p.from}, std::pair{"to", &p.to}}) {
                auto it = item.find(name);
                if (it == item.end() || it->is_null()) continue;
                if (!it->is_string()) return std::unexpected(frame::badRequest());
                *out = it->get<std::string>();
            }
        }
        if (auto seen = at.find(p.from); seen != at.end()) {
            pairs[seen->second] = std::move(p);
        } else {
            at[p.from] = pairs.size();
            pairs.push_back(std::move(p));
        }
    }
    return pairs;
}

}  // namespace

Result<ojson> renameManyEndpoint(server& s, Vault& v, const RenameManyReq& r) {
    // The limit counts the pairs as sent, before repeats fold together.
    if (r.renames.list.empty() || r.renames.list.size() > maxBulkItems)
        return refuse(ErrKind::invalid, "Nothing to rename");
    auto pairs = readPairs(r.renames.list);
    if (!pairs) return std::unexpected(pairs.error());
    auto renamed = renameItems(v, std::move(*pairs), *s.clock);
    if (!renamed) return std::unexpected(renamed.error());
    return ojson{{"renamed", *renamed}};
}

Result<ojson> bulkEndpoint(server& s, Vault& v, const BulkReq& r) {
    auto done = bulkEdit(v, r.names, r.op, r.tags, *s.clock);
    if (!done) return std::unexpected(done.error());
    ojson out{{"changed", done->changed}};
    if (r.op == "trash") out["ids"] = std::move(done->trashIds);
    return out;
}

Result<ojson> renameTagEndpoint(server&, Vault& v, const RenameTagReq& r) {
    auto changed = renameTag(v, r.name, r.next);
    if (!changed) return std::unexpected(changed.error());
    return ojson{{"changed", *changed}};
}

Result<ojson> mergeEndpoint(server& s, Vault& v, const MergeReq& r) {
    auto moved = mergeItems(v, r.keep, r.names, *s.clock);
    if (!moved) return std::unexpected(moved.error());
    return ojson{{"moved", *moved}};
}

}  // namespace zarn
