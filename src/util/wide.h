#pragma once
// UTF-8 (everywhere in Zarn) to UTF-16 (the Windows API) and back.
#include <string>
#include <string_view>

namespace zarn::win32 {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);
// The value of an environment variable, empty when unset.
std::wstring envW(const wchar_t* name);

}  // namespace zarn::win32
