// Starts a Windows program with variables that Wine would otherwise set from its own registry
// (ProgramFiles, LOCALAPPDATA): ENVRUN_SET holds NAME=VALUE lines. The rest of the command line
// is the program's. The program runs in a job that ends with this process, and its exit code is
// passed on, so the test can stop and watch it as if it had started it directly.
#include <windows.h>

#include <string>

int wmain() {
    DWORD n = GetEnvironmentVariableW(L"ENVRUN_SET", nullptr, 0);
    std::wstring set(n, L'\0');
    if (n) set.resize(GetEnvironmentVariableW(L"ENVRUN_SET", set.data(), n));
    SetEnvironmentVariableW(L"ENVRUN_SET", nullptr);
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
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return 127;
    AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    return int(code);
}
