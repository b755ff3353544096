// The Windows shell services as far as they can be seen without a person at the dialog: what the
// common dialog is asked for, and the start-with-Windows Run value.
#include <gtest/gtest.h>

#include <windows.h>

#include "desktop/desktop.h"
#include "desktop/win32/dialog_win32.h"

namespace zarn {
namespace {

TEST(FileDialog, SaveRecord) {
    win32::dialogRecord rec;
    desktop::dialogSpec spec{true,     "Save a backup", "Zarn backup 2026-12-18.zarn", "Zarn backup (*.zarn)",
                             "*.zarn", "zarn"};
    HWND owner = reinterpret_cast<HWND>(0x1234);
    win32::buildDialog(rec, spec, owner);
    const OPENFILENAMEW& o = rec.ofn;
    EXPECT_EQ(o.lStructSize, 152u);
    EXPECT_EQ(o.hwndOwner, owner);
    std::wstring filter(o.lpstrFilter, rec.filter.size());
    EXPECT_EQ(filter, std::wstring(L"Zarn backup (*.zarn)\0*.zarn\0All files\0*.*\0\0", 43));
    EXPECT_EQ(o.nFilterIndex, 1u);
    EXPECT_EQ(o.nMaxFile, 1024u);
    EXPECT_STREQ(o.lpstrFile, L"Zarn backup 2026-12-18.zarn");
    EXPECT_STREQ(o.lpstrTitle, L"Save a backup");
    EXPECT_STREQ(o.lpstrDefExt, L"zarn");
    EXPECT_EQ(o.Flags, DWORD(0x80808 | OFN_OVERWRITEPROMPT));
}

TEST(FileDialog, OpenRecord) {
    win32::dialogRecord rec;
    std::string longName(2000, 'a');
    win32::buildDialog(
        rec, {false, "Choose", longName, "Zarn backups (*.zarn;*.movo;*.json)", "*.zarn;*.movo;*.json", ""}, nullptr);
    EXPECT_EQ(rec.ofn.Flags, DWORD(0x80808 | OFN_FILEMUSTEXIST));
    EXPECT_EQ(rec.ofn.lpstrDefExt, nullptr);
    EXPECT_EQ(std::wstring(rec.ofn.lpstrFile).size(), 1023u);  // cut to the buffer, its zero kept
    EXPECT_EQ(std::wstring(rec.ofn.lpstrFilter + 36), L"*.zarn;*.movo;*.json");
}

std::wstring runValue(const wchar_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return L"<no key>";
    wchar_t buf[1024];
    DWORD size = sizeof buf;
    LONG rc = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::wstring(buf) : L"<none>";
}

TEST(Autostart, RunValueQuotedWithTrayAndOldValueRemoved) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t old[] = L"\"C:\\Old\\Movo.exe\" --tray";
    RegSetValueExW(key, L"Movo", 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof old);
    RegDeleteValueW(key, L"Zarn");
    RegCloseKey(key);
    EXPECT_TRUE(desktop::autostartEnabled()) << "the old value alone counts as on";

    ASSERT_TRUE(desktop::setAutostart(true));
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    EXPECT_EQ(runValue(L"Zarn"), L"\"" + std::wstring(exe) + L"\" --tray");
    EXPECT_EQ(runValue(L"Movo"), L"<none>");
    EXPECT_TRUE(desktop::autostartEnabled());

    ASSERT_TRUE(desktop::setAutostart(false));
    EXPECT_EQ(runValue(L"Zarn"), L"<none>");
    EXPECT_FALSE(desktop::autostartEnabled());
}

}  // namespace
}  // namespace zarn
