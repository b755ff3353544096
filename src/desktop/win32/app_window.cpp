// The app window of the Windows build: Edge or Chrome in app mode with Zarn's own profile, and
// finding that window again among the top-level windows.
#include <windows.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "desktop/desktop.h"
#include "desktop/win32/app_window.h"
#include "util/wide.h"
#include "desktop/window_prefs.h"
#include "util/tasks.h"

namespace zarn::win32 {

namespace fs = std::filesystem;

std::vector<std::wstring> browserCandidates() {
    static const struct {
        const wchar_t* base;
        const wchar_t* rel;
    } places[] = {
        {L"ProgramFiles(x86)", L"Microsoft\\Edge\\Application\\msedge.exe"},
        {L"ProgramFiles", L"Microsoft\\Edge\\Application\\msedge.exe"},
        {L"ProgramFiles", L"Google\\Chrome\\Application\\chrome.exe"},
        {L"ProgramFiles(x86)", L"Google\\Chrome\\Application\\chrome.exe"},
        {L"LOCALAPPDATA", L"Google\\Chrome\\Application\\chrome.exe"},
    };
    std::vector<std::wstring> found;
    for (const auto& p : places) {
        std::wstring base = envW(p.base);
        if (base.empty()) continue;  // an unset variable must not turn into a path relative to here
        if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
        std::wstring exe = base + p.rel;
        DWORD attr = GetFileAttributesW(exe.c_str());
        if (attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY)) found.push_back(exe);
    }
    return found;
}

std::wstring quoteArg(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless they precede a quote: then each must be doubled.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');  // before the closing quote
    out += L'"';
    return out;
}

std::wstring commandLine(std::wstring_view exe, const std::vector<std::wstring>& args) {
    std::wstring line = quoteArg(exe);
    for (const auto& a : args) line += L" " + quoteArg(a);
    return line;
}

// Starts a program and reaps it on a task of its own; false when it could not be started.
static bool startDetached(const std::wstring& exe, const std::vector<std::wstring>& args, DWORD flags) {
    std::wstring line = commandLine(exe, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    startTask([h = pi.hProcess] {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    });
    return true;
}

static std::wstring systemProgram(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return name;
    return std::wstring(dir, n) + L"\\" + name;
}

}  // namespace zarn::win32

namespace zarn::desktop {

using namespace zarn::win32;

Status openWindow(const std::string& url) {
    std::string lad = localAppData();
    std::string profile = toUtf8((fs::path(toWide(lad)) / L"Zarn" / L"window").wstring());
    cleanProfile(lad);
    (void)ensureWindowPrefs(profile);
    std::vector<std::wstring> args;
    for (const auto& a : browserArgs(url, profile)) args.push_back(toWide(a));
    for (const auto& exe : browserCandidates())
        if (startDetached(exe, args, 0)) return {};
    // No Edge or Chrome: the default browser shows the page as an ordinary tab.
    if (startDetached(systemProgram(L"rundll32.exe"), {L"url.dll,FileProtocolHandler", toWide(url)}, CREATE_NO_WINDOW))
        return {};
    return fail("no browser found");
}

static std::mutex enumMu;
static HWND enumFound = nullptr;

static BOOL CALLBACK enumCB(HWND hwnd, LPARAM) {
    wchar_t text[256];
    int n = GetWindowTextW(hwnd, text, 256);
    if (std::wstring_view(text, n > 0 ? size_t(n) : 0) != L"Zarn") return TRUE;
    wchar_t cls[256];
    int c = GetClassNameW(hwnd, cls, 256);
    if (!std::wstring_view(cls, c > 0 ? size_t(c) : 0).starts_with(L"Chrome_WidgetWin")) return TRUE;
    if (!IsWindowVisible(hwnd)) return TRUE;
    enumFound = hwnd;
    return FALSE;
}

static HWND findAppWindow() {
    std::lock_guard l(enumMu);
    enumFound = nullptr;
    EnumWindows(enumCB, 0);
    return enumFound;
}

uintptr_t appWindowHandle() { return reinterpret_cast<uintptr_t>(findAppWindow()); }

bool focusAppWindow() {
    HWND hwnd = findAppWindow();
    if (!hwnd) return false;
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    if (SetForegroundWindow(hwnd)) return true;
    // Windows refuses the foreground to a background process: flash the taskbar button instead.
    FLASHWINFO fi{};
    fi.cbSize = sizeof fi;
    fi.hwnd = hwnd;
    fi.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    fi.uCount = 3;
    fi.dwTimeout = 0;
    FlashWindowEx(&fi);
    return true;
}

}  // namespace zarn::desktop
