// Starts a Windows program with variables that Wine would otherwise set from its own registry
// (ProgramFiles, LOCALAPPDATA): ENVRUN_SET holds NAME=VALUE lines. The rest of the command line
// is the program's. The program runs in a job that ends with this process, and its exit code is
// passed on, so the test can stop and watch it as if it had started it directly.
//
// ENVRUN_SESSION=N gives the program the named objects ("Local\...") of session N instead of the
// one session every Wine program shares, so that several test users can each run their own first
// instance at once under one wineserver. ENVRUN_DESKTOP names the desktop it runs on.
#include <windows.h>
#include <winternl.h>

#include <string>

extern "C" NTSTATUS NTAPI NtCreateDirectoryObject(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
extern "C" NTSTATUS NTAPI NtCreateSymbolicLinkObject(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, UNICODE_STRING*);

namespace {

constexpr ACCESS_MASK directoryAllAccess = STANDARD_RIGHTS_REQUIRED | 0xF;
constexpr ACCESS_MASK symlinkAllAccess = STANDARD_RIGHTS_REQUIRED | 0x1;

std::wstring env(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    std::wstring v(n, L'\0');
    if (n) v.resize(GetEnvironmentVariableW(name, v.data(), n));
    SetEnvironmentVariableW(name, nullptr);
    return v;
}

UNICODE_STRING ustr(const std::wstring& s) {
    UNICODE_STRING u;
    u.Buffer = const_cast<wchar_t*>(s.c_str());
    u.Length = USHORT(s.size() * sizeof(wchar_t));
    u.MaximumLength = u.Length;
    return u;
}

// The session's object folders, held open (so alive) for as long as this process runs: named
// objects of its own, and the window stations of the real session, so its windows still show.
// A second start of the same user finds them made by the first.
bool makeSession(const std::wstring& id) {
    constexpr NTSTATUS existed = 0x40000000;  // STATUS_OBJECT_NAME_EXISTS
    auto dir = [](const std::wstring& path) {
        UNICODE_STRING u = ustr(path);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &u, OBJ_OPENIF, nullptr, nullptr);
        HANDLE h = nullptr;
        return NtCreateDirectoryObject(&h, directoryAllAccess, &oa);
    };
    auto link = [](const std::wstring& path, const std::wstring& target) {
        UNICODE_STRING u = ustr(path), t = ustr(target);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &u, 0, nullptr, nullptr);
        HANDLE h = nullptr;
        return NT_SUCCESS(NtCreateSymbolicLinkObject(&h, symlinkAllAccess, &oa, &t));
    };
    std::wstring base = L"\\Sessions\\" + id, names = base + L"\\BaseNamedObjects";
    if (!NT_SUCCESS(dir(base))) return false;
    NTSTATUS st = dir(names);
    if (st == existed) return true;
    return NT_SUCCESS(st) && link(names + L"\\Local", names) && link(names + L"\\Global", L"\\BaseNamedObjects") &&
           NT_SUCCESS(dir(base + L"\\Windows")) &&
           link(base + L"\\Windows\\WindowStations", L"\\Sessions\\1\\Windows\\WindowStations");
}

// Points the started (still suspended) program's session number at ours.
bool setSession(HANDLE process, DWORD id) {
    PROCESS_BASIC_INFORMATION pbi{};
    if (!NT_SUCCESS(NtQueryInformationProcess(process, ProcessBasicInformation, &pbi, sizeof pbi, nullptr)))
        return false;
    auto field = reinterpret_cast<char*>(pbi.PebBaseAddress) + 0x2C0;  // PEB.SessionId on x64
    return WriteProcessMemory(process, field, &id, sizeof id, nullptr);
}

}  // namespace

int wmain() {
    std::wstring set = env(L"ENVRUN_SET");
    std::wstring session = env(L"ENVRUN_SESSION");
    std::wstring desktop = env(L"ENVRUN_DESKTOP");
    for (size_t start = 0; start < set.size();) {
        size_t end = set.find(L'\n', start);
        if (end == std::wstring::npos) end = set.size();
        std::wstring line = set.substr(start, end - start);
        size_t eq = line.find(L'=', 1);
        if (eq != std::wstring::npos) {
            std::wstring value = line.substr(eq + 1);
            SetEnvironmentVariableW(line.substr(0, eq).c_str(), value.empty() ? nullptr : value.c_str());
        }
        start = end + 1;
    }
    if (!session.empty() && !makeSession(session)) return 126;

    // The child's command line is ours without its first word.
    const wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {}
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    std::wstring line = p;

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION lim{};
    lim.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &lim, sizeof lim);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!desktop.empty()) si.lpDesktop = desktop.data();
    PROCESS_INFORMATION pi{};
    // Wine's process start now and then fails on a busy machine; a moment later it works.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt) Sleep(200);
        started =
            CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
    }
    if (!started) return 127;
    AssignProcessToJobObject(job, pi.hProcess);
    if (!session.empty() && !setSession(pi.hProcess, DWORD(std::stoul(session)))) {
        TerminateProcess(pi.hProcess, 126);
        return 126;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    return int(code);
}
