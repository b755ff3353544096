#pragma once
// The tray thread's hidden window, for prompts that need an owner while the app window is closed.
#include <windows.h>

namespace zarn::win32 {

// The hidden window, or nullptr when the tray thread is not running.
HWND trayHwnd();

}  // namespace zarn::win32
