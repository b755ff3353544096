// What a test needs to do to Zarn.exe from another Windows program on the same desktop, run through
// envrun.exe so that it is the same test user:
//   post MSG WPARAM LPARAM   post a message to Zarn's hidden window ("MovoHiddenWindow")
//   menu N                   right-click the tray icon and choose the N-th menu item by keyboard
//   clip-get                 print the clipboard's text (UTF-8); exit 1 when there is none
//   clip-set TEXT            put TEXT on the clipboard
//   hotkey                   hold Ctrl+Shift+K until standard input closes
//   window                   show a minimised browser-like window titled "Zarn" and report on
//                            standard output when it is restored and when it comes to the front
//   dialog TITLE [PATH]      answer the open-file dialog titled TITLE (comdlg32's own): print the
//                            first file type it offers, wait until standard input closes, then
//                            type PATH as the file name and choose Open, or without PATH choose
//                            Cancel; exit 5 when no such dialog shows within 20 s, 6 when it stays
//                            open
// Numbers may be decimal or 0x hexadecimal. Exit 0 on success, 2 when the hidden window is missing.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(std::wstring_view w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

HWND hiddenWindow() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (HWND w = FindWindowW(L"MovoHiddenWindow", nullptr)) return w;
        Sleep(100);
    }
    return nullptr;
}

ULONG_PTR number(const wchar_t* s) { return ULONG_PTR(std::wcstoull(s, nullptr, 0)); }

int post(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return PostMessageW(w, msg, wp, lp) ? 0 : 1; }

// The tray menu is a popup of the hidden window's thread: its keys go to that thread's queue.
int chooseFromMenu(HWND hidden, int item) {
    if (!PostMessageW(hidden, WM_APP + 1, 1, WM_RBUTTONUP)) return 1;
    HWND menu = nullptr;
    for (int attempt = 0; attempt < 100 && !menu; ++attempt) {
        Sleep(50);
        menu = FindWindowW(L"#32768", nullptr);
        if (menu && !IsWindowVisible(menu)) menu = nullptr;
    }
    if (!menu) return 3;
    for (int i = 0; i < item; ++i) {
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYUP, VK_DOWN, 0);
    }
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(menu, WM_KEYUP, VK_RETURN, 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!IsWindowVisible(menu)) return 0;
        Sleep(50);
    }
    return 4;
}

int clipGet() {
    for (int attempt = 0; attempt < 20 && !OpenClipboard(nullptr); ++attempt) Sleep(50);
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    const wchar_t* p = h ? static_cast<const wchar_t*>(GlobalLock(h)) : nullptr;
    std::string text = p ? utf8(p) : std::string();
    if (p) GlobalUnlock(h);
    CloseClipboard();
    if (!p) return 1;
    _setmode(_fileno(stdout), _O_BINARY);  // the text as it is: a text-mode stdout writes \r\n for \n
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int clipSet(std::wstring_view text) {
    for (int attempt = 0; attempt < 20 && !OpenClipboard(nullptr); ++attempt) Sleep(50);
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    auto* p = static_cast<wchar_t*>(GlobalLock(block));
    text.copy(p, text.size());
    p[text.size()] = 0;
    GlobalUnlock(block);
    bool ok = SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    return ok ? 0 : 1;
}

void waitForStdinEnd() {
    char buf[64];
    DWORD n;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n) {}
}

int holdHotkey() {
    if (!RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, 0x4B)) return 1;
    std::puts("held");
    std::fflush(stdout);
    waitForStdinEnd();
    return 0;
}

void say(const char* what) {
    std::puts(what);
    std::fflush(stdout);
}

int browserWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Chrome_WidgetWin_1";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"Zarn", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                             wc.hInstance, nullptr);
    if (!w) return 1;
    ShowWindow(w, SW_SHOWMINNOACTIVE);
    say(IsIconic(w) ? "minimised" : "shown");
    bool restored = false, front = false;
    while (!restored || !front) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (!restored && !IsIconic(w)) say("restored"), restored = true;
        if (!front && GetForegroundWindow() == w) say("foreground"), front = true;
        Sleep(20);
    }
    waitForStdinEnd();
    return 0;
}

// The file name box: an edit (edt1) in Wine's dialog, an editable combo box (cmb13) in Windows'.
HWND fileNameBox(HWND dialog) {
    if (HWND e = GetDlgItem(dialog, 0x480)) return e;
    return GetDlgItem(dialog, 0x47C);
}

int answerDialog(const wchar_t* title, const wchar_t* path) {
    HWND dialog = nullptr;
    for (int attempt = 0; attempt < 400 && !dialog; ++attempt) {
        dialog = FindWindowW(L"#32770", title);
        if (dialog && (!IsWindowVisible(dialog) || !fileNameBox(dialog))) dialog = nullptr;
        if (!dialog) Sleep(50);
    }
    if (!dialog) return 5;
    HWND types = GetDlgItem(dialog, 0x470);  // cmb1
    std::wstring first;
    if (types && SendMessageW(types, CB_GETCOUNT, 0, 0) > 0) {
        LRESULT n = SendMessageW(types, CB_GETLBTEXTLEN, 0, 0);
        if (n > 0) {
            first.assign(size_t(n) + 1, L'\0');
            SendMessageW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first.data()));
            first.resize(size_t(n));
        }
    }
    say(utf8(first).c_str());
    waitForStdinEnd();
    if (path) SendMessageW(fileNameBox(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
    int button = path ? IDOK : IDCANCEL;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (!IsWindow(dialog) || !IsWindowVisible(dialog)) return 0;
        Sleep(50);
    }
    return 6;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring cmd = argc > 1 ? argv[1] : L"";
    if (cmd == L"clip-get") return clipGet();
    if (cmd == L"clip-set" && argc > 2) return clipSet(argv[2]);
    if (cmd == L"hotkey") return holdHotkey();
    if (cmd == L"window") return browserWindow();
    if (cmd == L"dialog" && argc > 2) return answerDialog(argv[2], argc > 3 ? argv[3] : nullptr);
    HWND hidden = hiddenWindow();
    if (!hidden) return 2;
    if (cmd == L"post" && argc > 4)
        return post(hidden, UINT(number(argv[2])), number(argv[3]), LPARAM(number(argv[4])));
    if (cmd == L"menu" && argc > 2) return chooseFromMenu(hidden, int(number(argv[2])));
    return 64;
}
