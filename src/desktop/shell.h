#pragma once
// Shell services: the open and save file dialogs, opening web addresses, and a grey picture of
// the whole screen for reading QR codes.
#include <cstdint>
#include <string>
#include <vector>

#include "util/error.h"

namespace zarn::desktop {

struct dialogSpec {
    bool save = false;
    std::string title;
    std::string defaultName;  // may be empty
    std::string filterName;   // "Zarn backup (*.zarn)"
    std::string patterns;     // "*.zarn", several joined by ";"
    std::string defaultExt;   // saving: added when the user types a name without one
};

struct fileChoice {
    std::string path;
    bool chosen = false;  // false: the user cancelled
};

// Runs a modal dialog on the calling thread; an error only when no dialog can be shown at all.
// Saving asks before replacing a file; opening needs an existing file. "All files" is offered too.
Result<fileChoice> fileDialog(const dialogSpec& spec);

// Opens a web address (or a settings page) with the system's handler; not waited for.
void openURL(const std::string& url);

// An 8-bit grey picture, wiped when it goes.
struct greyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    greyImage() = default;
    greyImage(greyImage&&) noexcept = default;
    greyImage& operator=(greyImage&&) noexcept = default;
    ~greyImage();
};

inline constexpr int64_t maxScreenPixels = 80'000'000;
// Grey from red, green and blue as the screen capture weighs them.
inline uint8_t greyOf(uint32_t r, uint32_t g, uint32_t b) { return uint8_t((r * 77 + g * 150 + b * 29) >> 8); }

// The whole (virtual) screen, with the app window moved out of the way meanwhile.
Result<greyImage> captureScreen();

}  // namespace zarn::desktop
