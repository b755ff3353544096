#include "settings/settings.h"

namespace zarn {

settings loadSettings(const std::string&) {
    settings s;
    s.Theme = "green";
    s.Mode = "dark";
    s.AutoLockMin = 5;
    s.ClipSec = 20;
    return s;
}

std::string inkFor(const std::string&) { return "#0A0A0A"; }

}  // namespace zarn
