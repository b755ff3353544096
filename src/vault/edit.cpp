#include "vault/edit.h"

#include <algorithm>

#include "vault/vault.h"

namespace zarn {

namespace {

std::optional<itemDigest> stateOf(const Vault& v, const std::string& name) {
    auto it = v.Entries.find(name);
    if (it == v.Entries.end()) return std::nullopt;
    return entrySum(it->second);
}

void sortTrash(std::vector<Trashed>& trash) {
    std::stable_sort(trash.begin(), trash.end(),
                     [](const Trashed& a, const Trashed& b) { return a.deletedAt > b.deletedAt; });
}

}  // namespace

void vaultEdit::touch(const std::string& name) {
    if (before_.contains(name)) return;
    auto it = v_->Entries.find(name);
    before_[name] = it == v_->Entries.end() ? std::nullopt : std::optional<Entry>(it->second);
}

void vaultEdit::touchTrash() {
    if (!trashBefore_) trashBefore_ = v_->Trash;
}

void vaultEdit::seal() {
    after_.clear();
    for (const auto& [name, _] : before_) after_[name] = stateOf(*v_, name);
    trashAfter_.clear();
    if (trashBefore_)
        for (const auto& t : v_->Trash) trashAfter_.insert(t.id);
}

Status vaultEdit::commit() {
    seal();
    auto saved = v_->Save();
    if (!saved) {
        rollback();
        return saved;
    }
    done_ = true;
    return {};
}

void vaultEdit::rollback() {
    done_ = true;
    if (after_.empty() && !before_.empty()) seal();  // dropped before commit: what it left is its own
    for (const auto& [name, old] : before_) {
        auto left = after_.find(name);
        if (left != after_.end() && stateOf(*v_, name) != left->second) continue;  // the merge changed it since
        if (old) v_->Entries[name] = *old;
        else v_->Entries.erase(name);
    }
    if (!trashBefore_) return;
    if (trashAfter_.empty() && !trashBefore_->empty()) {
        for (const auto& t : v_->Trash) trashAfter_.insert(t.id);
    }
    // Out again what this change put in the trash, back what it took out; the rest is the merge's.
    std::set<std::string> had;
    for (const auto& t : *trashBefore_) had.insert(t.id);
    std::erase_if(v_->Trash, [&](const Trashed& t) { return !had.contains(t.id) && trashAfter_.contains(t.id); });
    std::set<std::string> now;
    for (const auto& t : v_->Trash) now.insert(t.id);
    for (const auto& t : *trashBefore_)
        if (!trashAfter_.contains(t.id) && !now.contains(t.id)) v_->Trash.push_back(t);
    sortTrash(v_->Trash);
}

}  // namespace zarn
