#pragma once
// Reading items: the list with a one-line summary each, one item with its secrets withheld, and
// the reveal and copy of one field named by its field key.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "items/item.h"
#include "util/error.h"

namespace zarn {

class Vault;

// One list row of an item.
struct entrySummary {
    std::string name;
    std::string type;
    std::string sub;
    std::string username;
    std::string url;
    bool favorite = false;
    std::string lastUsed;
    std::string created;
    std::string updated;
    std::vector<std::string> tags;
    int64_t files = 0;
    bool totp = false;
    std::string expires;
    std::string icon;
    std::string pic;  // standard Base64 of the look's PNG
    std::string color;
};
void to_json(ojson& j, const entrySummary& s);

entrySummary summarize(const std::string& name, const Entry& e);

// The last four digits of a card number, or empty with fewer than four.
std::string last4(std::string_view number);
// The number of lines that are not blank.
int countLines(std::string_view text);

// The value a field key names, whether it is a secret, and whether the key was accepted.
struct fieldRead {
    std::string value;
    bool secret = false;
    bool ok = false;
};
fieldRead fieldValue(std::string_view key, const Entry& e, std::chrono::system_clock::time_point now);

// Records that a secret of the item was used and saves; a failed save is ignored (and the time
// stamp dropped again). `at` is the stored time text, now when not given.
void markUsed(Vault& v, const std::string& name, const std::string& at);
void markUsed(Vault& v, const std::string& name);

// Stand-ins tests may put in-process for the icon host and the clipboard; unset, the website
// icons' own iconHost and the desktop clipboard serve.
struct itemListHooks {
    std::function<std::string(const std::string& name, const Entry& e)> iconHost;
    std::function<bool(const std::string& text, bool secret, int seconds)> setClipboardFor;
};
itemListHooks& listHooks();

// Every item's list row, sorted by the case-folded name.
ojson entryRows(const Vault& v);
// One item as the detail shows it, its secrets withheld (named in "secrets" instead).
ojson itemView(const std::string& name, const Entry& e);
// The field a field key names of the named item: 404 for no item, 400 for a key not accepted.
Result<fieldRead> readField(Vault& v, const std::string& name, std::string_view key,
                            std::chrono::system_clock::time_point now);
// Marks or unmarks the item as a favourite and saves.
Status setFavorite(Vault& v, const std::string& name, bool on);

}  // namespace zarn
