// Shell services of the Windows build: Winsock, message boxes, folders, the Run key, the package check.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "desktop/desktop.h"
#include "util/wide.h"

namespace zarn::desktop {

using win32::toUtf8;
using win32::toWide;

void platformStartup() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    // A crash must not become a dump with the vault's secrets in it: no error dialog, and no
    // report with this process's memory. Wer.dll is asked for by name, as older builds lack parts.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (HMODULE wer = LoadLibraryExW(L"wer.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        using SetFlags = HRESULT(WINAPI*)(DWORD);
        constexpr DWORD noUI = 0x20;  // WER_FAULT_REPORTING_NO_UI
        if (auto set = reinterpret_cast<SetFlags>(reinterpret_cast<void*>(GetProcAddress(wer, "WerSetFlags"))))
            set(noUI);
        using Exclude = HRESULT(WINAPI*)(PCWSTR, BOOL);
        auto exclude =
            reinterpret_cast<Exclude>(reinterpret_cast<void*>(GetProcAddress(wer, "WerAddExcludedApplication")));
        wchar_t self[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        if (exclude && n > 0 && n < MAX_PATH) {
            const wchar_t* name = self;
            for (const wchar_t* p = self; *p; ++p)
                if (*p == L'\\' || *p == L'/') name = p + 1;
            exclude(name, FALSE);  // the user's own list: needs no elevation
        }
    }
}

void onTerminate(std::function<void()>) {}

void showError(const std::string& message) { MessageBoxW(nullptr, toWide(message).c_str(), L"Zarn", MB_ICONERROR); }

std::string environmentText(const char* name) { return toUtf8(win32::envW(toWide(name).c_str())); }

std::string localAppData() { return toUtf8(win32::envW(L"LOCALAPPDATA")); }

std::string roamingAppData() { return toUtf8(win32::envW(L"APPDATA")); }


bool packaged() {
    static const bool value = [] {
        using Fn = LONG(WINAPI*)(UINT32*, PWSTR);
        HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
        auto fn = k32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(k32, "GetCurrentPackageFullName")))
                      : nullptr;
        if (!fn) return false;  // older Windows: never packaged
        UINT32 len = 0;
        return fn(&len, nullptr) != 15700;  // APPMODEL_ERROR_NO_PACKAGE
    }();
    return value;
}

// --- start with Windows ----------------------------------------------------------------------

static const wchar_t* const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

template <class F>
static Status withRunKey(F&& f) {
    HKEY key;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "couldn't open the startup settings (error %ld)", long(rc));
        return fail(buf);
    }
    Status st = f(key);
    RegCloseKey(key);
    return st;
}

static Result<std::wstring> exePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return fail("couldn't find the program's path");
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string executableDir() {
    auto exe = exePath();
    if (!exe) return {};
    size_t slash = exe->find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : toUtf8(exe->substr(0, slash));
}

bool autostartEnabled() {
    if (packaged()) return false;
    bool found = false;
    auto st = withRunKey([&](HKEY key) -> Status {
        found = RegQueryValueExW(key, L"Zarn", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ||
                RegQueryValueExW(key, L"Movo", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        return {};
    });
    return st && found;
}

Status setAutostart(bool on) {
    if (packaged()) return fail("in the Store version, turn this on in Windows Settings > Apps > Startup");
    return withRunKey([&](HKEY key) -> Status {
        RegDeleteValueW(key, L"Movo");
        if (!on) {
            RegDeleteValueW(key, L"Zarn");
            return {};
        }
        auto exe = exePath();
        if (!exe) return std::unexpected(exe.error());
        std::wstring value = L"\"" + *exe + L"\" --tray";
        LONG rc = RegSetValueExW(key, L"Zarn", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 DWORD((value.size() + 1) * sizeof(wchar_t)));
        if (rc != ERROR_SUCCESS) return fail("error " + std::to_string(rc));
        return {};
    });
}

}  // namespace zarn::desktop
