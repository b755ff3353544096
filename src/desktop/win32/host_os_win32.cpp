#include <windows.h>
#include <shellapi.h>

#include "desktop/host_os.h"
#include "util/wide.h"

namespace zarn::desktop {

using win32::toUtf8;
using win32::toWide;

namespace {

const wchar_t* const kHostKeys[] = {
    L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.zarn.bridge",
    L"Software\\Google\\Chrome\\NativeMessagingHosts\\com.zarn.bridge",
};

bool create(std::wstring cmdline, DWORD flags) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace

long processID() { return long(GetCurrentProcessId()); }

std::string executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return toUtf8(buf.substr(0, n));
        buf.resize(buf.size() * 2);
    }
}

Status startDetached(const std::string& exe) {
    std::wstring path = toWide(exe);
    if (create(L"\"" + path + L"\"", DETACHED_PROCESS | CREATE_BREAKAWAY_FROM_JOB)) return {};
    // A browser's job may forbid breaking away; Explorer starts the program outside it.
    std::wstring windir = win32::envW(L"WINDIR");
    if (windir.empty()) return fail("couldn't start Zarn");
    std::wstring explorer = windir + L"\\explorer.exe";
    if (!create(L"\"" + explorer + L"\" \"" + path + L"\"", 0)) return fail("couldn't start Zarn");
    return {};
}

void setNativeHostRegistration(const std::string& manifestPath, std::string_view, bool on) {
    std::wstring value = toWide(manifestPath);
    for (const wchar_t* key : kHostKeys) {
        if (!on) {
            RegDeleteKeyW(HKEY_CURRENT_USER, key);
            continue;
        }
        HKEY h;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
            ERROR_SUCCESS)
            continue;
        RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    }
}

Status openFolder(const std::string& dir) {
    std::wstring windir = win32::envW(L"WINDIR");
    std::wstring explorer = (windir.empty() ? std::wstring(L"C:\\Windows") : windir) + L"\\explorer.exe";
    if (!create(L"\"" + explorer + L"\" \"" + toWide(dir) + L"\"", 0)) return fail("couldn't open " + dir);
    return {};
}

long stdinRead(char* buf, size_t n) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return -1;
    DWORD got = 0;
    if (!ReadFile(in, buf, DWORD(n), &got, nullptr)) {
        DWORD err = GetLastError();
        return err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return long(got);
}

bool stdoutWrite(std::string_view bytes) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    while (!bytes.empty()) {
        DWORD put = 0;
        if (!WriteFile(out, bytes.data(), DWORD(bytes.size()), &put, nullptr) || put == 0) return false;
        bytes.remove_prefix(put);
    }
    return true;
}

}  // namespace zarn::desktop
