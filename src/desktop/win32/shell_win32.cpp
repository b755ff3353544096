// Shell services on Windows: the common file dialogs, ShellExecute, and a GDI capture of the
// virtual screen with the app window moved out of the way.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "desktop/desktop.h"
#include "desktop/shell.h"
#include "desktop/win32/dialog_win32.h"
#include "util/wide.h"

namespace zarn::win32 {

void buildDialog(dialogRecord& rec, const desktop::dialogSpec& spec, HWND owner) {
    rec.filter = toWide(spec.filterName);
    rec.filter.push_back(L'\0');
    rec.filter += toWide(spec.patterns);
    rec.filter.push_back(L'\0');
    rec.filter += L"All files";
    rec.filter.push_back(L'\0');
    rec.filter += L"*.*";
    rec.filter.push_back(L'\0');
    rec.filter.push_back(L'\0');
    rec.file.assign(1024, L'\0');
    std::wstring name = toWide(spec.defaultName).substr(0, 1023);
    std::copy(name.begin(), name.end(), rec.file.begin());
    std::wstring home = envW(L"USERPROFILE");
    rec.folder = home.empty() ? std::wstring() : home + L"\\Documents";
    rec.title = toWide(spec.title);
    rec.ext = toWide(spec.defaultExt);

    rec.ofn = OPENFILENAMEW{};
    rec.ofn.lStructSize = sizeof(OPENFILENAMEW);
    rec.ofn.hwndOwner = owner;
    rec.ofn.lpstrFilter = rec.filter.c_str();
    rec.ofn.nFilterIndex = 1;
    rec.ofn.lpstrFile = rec.file.data();
    rec.ofn.nMaxFile = DWORD(rec.file.size());
    rec.ofn.lpstrInitialDir = rec.folder.empty() ? nullptr : rec.folder.c_str();
    rec.ofn.lpstrTitle = rec.title.c_str();
    rec.ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (spec.save) {
        rec.ofn.Flags |= OFN_OVERWRITEPROMPT;
        rec.ofn.lpstrDefExt = rec.ext.empty() ? nullptr : rec.ext.c_str();
    } else {
        rec.ofn.Flags |= OFN_FILEMUSTEXIST;
    }
}

}  // namespace zarn::win32

namespace zarn::desktop {

Result<fileChoice> fileDialog(const dialogSpec& spec) {
    win32::dialogRecord rec;
    win32::buildDialog(rec, spec, GetForegroundWindow());
    BOOL ok = spec.save ? GetSaveFileNameW(&rec.ofn) : GetOpenFileNameW(&rec.ofn);
    fileChoice out;
    if (!ok) return out;
    out.path = win32::toUtf8(rec.file.c_str());
    out.chosen = !out.path.empty();
    return out;
}

void openURL(const std::string& url) {
    ShellExecuteW(nullptr, L"open", win32::toWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

namespace {

// Moves the app window off the screen and back on every way out.
struct windowAside {
    HWND wnd = nullptr;
    RECT was{};
    windowAside() {
        wnd = reinterpret_cast<HWND>(appWindowHandle());
        if (!wnd || !GetWindowRect(wnd, &was)) {
            wnd = nullptr;
            return;
        }
        SetWindowPos(wnd, nullptr, -32000, -32000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        std::this_thread::sleep_for(std::chrono::milliseconds(220));
    }
    ~windowAside() {
        if (wnd) SetWindowPos(wnd, nullptr, was.left, was.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
};

}  // namespace

Result<greyImage> captureScreen() {
    windowAside aside;
    int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (w < 1 || h < 1 || int64_t(w) * h > maxScreenPixels) return fail("couldn't read the screen size");
    HDC screen = GetDC(nullptr);
    if (!screen) return fail("couldn't capture the screen");
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = mem ? CreateCompatibleBitmap(screen, w, h) : nullptr;
    auto release = [&] {
        if (bmp) DeleteObject(bmp);
        if (mem) DeleteDC(mem);
        ReleaseDC(nullptr, screen);
    };
    if (!bmp) {
        release();
        return fail("not enough memory to capture the screen");
    }
    HGDIOBJ old = SelectObject(mem, bmp);
    BOOL blit = BitBlt(mem, 0, 0, w, h, screen, left, top, SRCCOPY | CAPTUREBLT);
    SelectObject(mem, old);
    if (!blit) {
        release();
        return fail("couldn't capture the screen");
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    int lines = GetDIBits(mem, bmp, 0, UINT(h), bgra.data(), &bi, DIB_RGB_COLORS);
    if (lines == 0) {
        std::fill(bgra.begin(), bgra.end(), uint8_t(0));
        release();
        return fail("couldn't read the captured screen");
    }
    greyImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(size_t(w) * size_t(h));
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = greyOf(bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]);
    SecureZeroMemory(bgra.data(), bgra.size());
    release();
    return out;
}

}  // namespace zarn::desktop
