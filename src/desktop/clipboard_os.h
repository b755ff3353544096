#pragma once
// What each platform supplies to the shared clipboard logic, and the timer seam tests replace.
// The shared logic holds the clipboard lock around every call.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zarn::desktop {

namespace clipos {

// Puts the text (marked as a secret when `secret`); an empty text only empties the clipboard.
bool setClipboard(const std::string& text, bool secret);

// The clipboard's text, empty when it holds none; nothing when it could not be read.
std::optional<std::string> readText();

// Taken right after a secret was put: names the clipboard's content of that moment.
std::string markAfterPut(const std::string& text);

// True while the clipboard still holds what it held when `mark` was taken.
bool unchangedSince(const std::string& mark);

}  // namespace clipos

// A pending action that runs once after its delay unless stopped first.
class clipTimer {
public:
    virtual ~clipTimer() = default;
    // True when the action was stopped before it began.
    virtual bool stop() = 0;
};

using clipTimerStart = std::function<std::unique_ptr<clipTimer>(std::chrono::seconds, std::function<void()>)>;

// In-process test seam: how clear timers are started; an empty function restores real timers.
void setClipTimerStart(clipTimerStart start);

}  // namespace zarn::desktop
