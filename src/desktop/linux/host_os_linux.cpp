#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/files.h"
#include "desktop/host_os.h"
#include "desktop/linux/path_search.h"

extern char** environ;

namespace zarn::desktop {

long processID() { return long(::getpid()); }

std::string executablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

Status startDetached(const std::string& exe) {
    // A grandchild in a session of its own: the browser's process group and its end don't reach it.
    pid_t child = ::fork();
    if (child < 0) return fail("couldn't start " + exe);
    if (child == 0) {
        ::setsid();
        pid_t grand = ::fork();
        if (grand != 0) ::_exit(grand < 0 ? 1 : 0);
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            if (devnull > 2) ::close(devnull);
        }
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        ::execve(exe.c_str(), argv, environ);
        ::_exit(127);
    }
    int st = 0;
    while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return fail("couldn't start " + exe);
    return {};
}

void setNativeHostRegistration(const std::string&, std::string_view manifest, bool on) {
    for (const char* browser : {"google-chrome", "chromium", "microsoft-edge"}) {
        std::string file = roamingAppData() + "/" + browser + "/NativeMessagingHosts/com.zarn.bridge.json";
        std::error_code ec;
        if (on) (void)writeFileAtomic(file, manifest);
        else std::filesystem::remove(file, ec);
    }
}

Status openFolder(const std::string& dir) {
    std::string opener = findOnPath("xdg-open");
    if (opener.empty()) return fail("no program to open folders with (xdg-open) was found");
    std::vector<char*> argv{const_cast<char*>(opener.c_str()), const_cast<char*>(dir.c_str()), nullptr};
    pid_t pid;
    if (::posix_spawn(&pid, opener.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return fail("couldn't open " + dir);
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    return {};
}

long stdinRead(char* buf, size_t n) {
    for (;;) {
        ssize_t got = ::read(0, buf, n);
        if (got >= 0) return long(got);
        if (errno != EINTR) return -1;
    }
}

bool stdoutWrite(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(1, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(size_t(put));
    }
    return true;
}

}  // namespace zarn::desktop
