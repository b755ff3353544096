// A change of many items whose save fails: memory goes back as it was, and only what the change touched.
#include <gtest/gtest.h>

#include "vault/vault.h"

using namespace zarn;

// A change that fails to save, or is dropped without commit, puts back what it touched.
TEST(VaultEdit, AFailedOrDroppedChangePutsBackWhatItTouched) {
    Vault v;  // no data key: every save fails
    v.Entries["Kept"].username = "old";
    v.Entries["Untouched"].username = "old";
    v.Trash.push_back(Trashed{"aaaaaaaaaaaa", "Before", {}, "2025-01-01 10:00:00"});
    const auto items = v.Entries;
    const auto trash = v.Trash;
    {
        auto edit = v.edit();
        for (auto n : {"Kept", "New"}) edit.touch(n);
        edit.touchTrash();
        v.Entries["Kept"].username = "ours";
        v.Entries["New"].username = "ours";
        v.Trash.insert(v.Trash.begin(), Trashed{"bbbbbbbbbbbb", "Ours", {}, "2025-01-02 10:00:00"});
        std::erase_if(v.Trash, [](const Trashed& t) { return t.id == "aaaaaaaaaaaa"; });
        EXPECT_FALSE(edit.commit());
        EXPECT_EQ(v.Entries, items);
        EXPECT_EQ(v.Trash, trash);
    }
    {
        auto edit = v.edit();
        edit.touch("Kept");
        v.Entries["Kept"].username = "dropped";
    }  // an early return: no commit
    EXPECT_EQ(v.Entries, items);
}
