#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "crypto/crypto.h"
#include "desktop/files.h"
#include "desktop/temp_writer_os.h"
#include "util/wide.h"
#include "util/hex.h"

namespace zarn {

namespace fs = std::filesystem;

static std::string lastErrorText(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : L"";
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return win32::toUtf8(text);
}

Status makePrivateFolders(const std::string& dir) {
    std::error_code ec;
    fs::path p(win32::toWide(dir));
    if (fs::is_directory(p, ec)) return {};
    fs::create_directories(p, ec);
    if (ec) return fail("could not create " + dir + ": " + ec.message());
    return {};
}

Status writeFileAtomic(const std::string& path, std::string_view data) {
    fs::path target(win32::toWide(path));
    fs::path dir = target.parent_path().empty() ? fs::path(L".") : target.parent_path();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return fail("could not create " + win32::toUtf8(dir.wstring()) + ": " + ec.message());
    }
    uint8_t rnd[4];
    if (auto r = crypto::randomBytes(rnd); !r) return std::unexpected(r.error());
    fs::path tmp = dir / (".zarn-" + tempWriter() + "-" + hexLower(rnd) + ".tmp");
    std::string tmpText = win32::toUtf8(tmp.wstring());
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail("open " + tmpText + ": " + lastErrorText(GetLastError()));
    auto abandon = [&](const char* what) {
        std::string msg = std::string(what) + " " + tmpText + ": " + lastErrorText(GetLastError());
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        DeleteFileW(tmp.c_str());
        return fail(msg);
    };
    size_t off = 0;
    while (off < data.size()) {
        DWORD chunk = DWORD(std::min<size_t>(data.size() - off, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(h, data.data() + off, chunk, &wrote, nullptr) || wrote == 0) return abandon("write");
        off += wrote;
    }
    if (!FlushFileBuffers(h)) return abandon("sync");
    if (!CloseHandle(h)) {
        h = INVALID_HANDLE_VALUE;
        return abandon("close");
    }
    h = INVALID_HANDLE_VALUE;
    // Sync clients, backup tools and virus scanners open the file for reading for a moment: a
    // sharing violation or access denied is waited out for up to 2 s before it counts.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        DWORD err = GetLastError();
        bool passing = err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION;
        if (!passing || attempt >= 40) {
            SetLastError(err);
            return abandon("rename");
        }
        Sleep(50);
    }
}

// FILETIME counts 100 ns steps since 1601; the Unix epoch is this many steps later.
constexpr int64_t unixEpochInFileTime = 116444736000000000LL;

std::optional<fs::file_time_type> fileModTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(win32::toWide(path).c_str(), GetFileExInfoStandard, &d)) return std::nullopt;
    int64_t ft = int64_t((uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime);
    auto sys =
        std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds((ft - unixEpochInFileTime) * 100));
    return std::chrono::file_clock::from_sys(sys);
}

Status setFileModTime(const std::string& path, fs::file_time_type t) {
    auto sys = std::chrono::file_clock::to_sys(t);
    int64_t ft = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count() / 100 +
                 unixEpochInFileTime;
    FILETIME when{DWORD(uint64_t(ft) & 0xffffffffu), DWORD(uint64_t(ft) >> 32)};
    HANDLE h = CreateFileW(win32::toWide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail("could not set the time of " + path + ": " + lastErrorText(GetLastError()));
    BOOL ok = SetFileTime(h, nullptr, nullptr, &when);
    DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) return fail("could not set the time of " + path + ": " + lastErrorText(err));
    return {};
}

Status writeFileDirect(const std::string& path, std::string_view data) {
    HANDLE h = CreateFileW(win32::toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail("open " + path + ": " + lastErrorText(GetLastError()));
    while (!data.empty()) {
        DWORD put = 0;
        DWORD want = DWORD(std::min<size_t>(data.size(), 1 << 30));
        if (!WriteFile(h, data.data(), want, &put, nullptr) || put == 0) {
            std::string msg = "write " + path + ": " + lastErrorText(GetLastError());
            CloseHandle(h);
            return fail(msg);
        }
        data.remove_prefix(put);
    }
    CloseHandle(h);
    return {};
}

}  // namespace zarn

namespace zarn::desktop::os {

std::string pcName() {
    wchar_t name[256];
    DWORD n = 256;
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &n)) return {};
    return win32::toUtf8(std::wstring_view(name, n));
}

uint64_t selfPid() { return GetCurrentProcessId(); }

std::optional<uint64_t> processStart(uint64_t pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h) return std::nullopt;
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    bool ok = GetProcessTimes(h, &created, &exited, &kernel, &user) && GetExitCodeProcess(h, &code) &&
              code == STILL_ACTIVE;
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace zarn::desktop::os
