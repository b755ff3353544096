#pragma once
// The common file dialog's record, built apart from the call so tests can see what is asked for.
#include <windows.h>
#include <commdlg.h>

#include <string>

#include "desktop/shell.h"

namespace zarn::win32 {

struct dialogRecord {
    OPENFILENAMEW ofn{};
    std::wstring filter;
    std::wstring file;  // 1,024 units, the default name first
    std::wstring folder, title, ext;
};

// Fills `rec` for `spec`, owned by `owner`; its pointers point into `rec` itself.
void buildDialog(dialogRecord& rec, const desktop::dialogSpec& spec, HWND owner);

}  // namespace zarn::win32
