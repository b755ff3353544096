#pragma once
// Small helpers the item endpoints share: finding items, name clashes and the time stamp.
#include <string>

#include "items/item.h"
#include "util/clock.h"
#include "vault/vault.h"

namespace zarn {

// The item of exactly this name, or 404 "Not found".
Result<Entry*> findItem(Vault& v, const std::string& name);

// The name of an item equal to `name` without regard to letter case, other than the item named
// exactly `except`; empty when there is none.
std::string nameClash(const Vault& v, const std::string& name, const std::string& except);

// The local time text stored in items, from the clock's wall time.
std::string stampNow(Clock& c);

// A trash identifier: 12 lower-case hex digits from 6 secure random bytes. Without a random
// source nothing is safe, so the process stops.
std::string newTrashID();

// "could not save: " and the cause, keeping no user status (the frame answers 500).
Error saveError(const Error& e);

}  // namespace zarn
