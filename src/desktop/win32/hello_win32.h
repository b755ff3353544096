#pragma once
// Pieces of the Windows Hello prompt that tests reach directly.
#include <windows.h>

namespace zarn::win32 {

// The window that owns the prompt: the app window, else the tray's hidden window (else none).
HWND helloOwner();

}  // namespace zarn::win32
