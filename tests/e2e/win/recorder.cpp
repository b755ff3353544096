// A browser stand-in for the Windows black-box test: every start appends its arguments, one per
// line after a "--call--" line, in UTF-8, to browser-calls.txt beside the program itself.
#include <windows.h>

#include <string>

static std::string utf8(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

int wmain(int argc, wchar_t** argv) {
    std::wstring log(MAX_PATH * 4, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, log.data(), DWORD(log.size()));
    log.resize(n);
    log = log.substr(0, log.find_last_of(L"\\/") + 1) + L"browser-calls.txt";
    std::string text = "--call--\n";
    for (int i = 1; i < argc; ++i) text += utf8(argv[i]) + "\n";
    HANDLE h = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    DWORD wrote = 0;
    BOOL ok = WriteFile(h, text.data(), DWORD(text.size()), &wrote, nullptr);
    CloseHandle(h);
    return ok && wrote == text.size() ? 0 : 1;
}
