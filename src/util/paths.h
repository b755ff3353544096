#pragma once
// Paths travel through Zarn as UTF-8 text. std::filesystem reads a plain narrow string in the
// system's code page on Windows, so text and paths cross over only through these two.
#include <filesystem>
#include <string>
#include <string_view>

namespace zarn {

std::filesystem::path pathOf(std::string_view utf8);
std::string utf8Of(const std::filesystem::path& p);

}  // namespace zarn
