#pragma once
// Pieces of the Windows app window that tests reach directly.
#include <string>
#include <string_view>
#include <vector>

namespace zarn::win32 {

// The installed browsers that could show the app window, best first (Edge before Chrome).
std::vector<std::wstring> browserCandidates();
// One argument quoted so that the C runtime's command-line split gives it back unchanged.
std::wstring quoteArg(std::wstring_view arg);
// A whole command line: the program, then each argument, quoted as needed.
std::wstring commandLine(std::wstring_view exe, const std::vector<std::wstring>& args);

}  // namespace zarn::win32
