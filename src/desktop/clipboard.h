#pragma once
// The clipboard: secrets go on it kept out of clipboard history and come off again after a while,
// unless something else was copied since.
#include <optional>
#include <string>

namespace zarn::desktop {

// Puts `text` on the clipboard (an empty text empties it); for a secret, arms a clear after
// `seconds`. A newer copy always cancels the pending clear. False when the clipboard was busy.
bool setClipboardFor(const std::string& text, bool secret, int seconds);

// At shutdown: takes a pending secret off the clipboard at once, if it is still there.
void clearClipboardNow();

// The clipboard's text (empty when it holds none); nothing when the clipboard could not be read.
std::optional<std::string> readClipboard();

}  // namespace zarn::desktop
