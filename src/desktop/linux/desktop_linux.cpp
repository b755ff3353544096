// The Linux build's desktop: a browser app window, flock plus a Unix socket for the single
// instance, stderr (and zenity) for errors. No tray and no hotkey yet.
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): the POSIX header, for sigaction and kill
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/files.h"
#include "desktop/linux/path_search.h"
#include "desktop/window_prefs.h"
#include "util/paths.h"
#include "util/tasks.h"

extern char** environ;

namespace zarn::desktop {

namespace fs = std::filesystem;

static std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string environmentText(const char* name) { return envOr(name, ""); }

static std::string homeDir() { return envOr("HOME", "/tmp"); }

std::string localAppData() { return envOr("XDG_CACHE_HOME", homeDir() + "/.cache"); }

static std::string configDir() { return envOr("XDG_CONFIG_HOME", homeDir() + "/.config"); }

std::string roamingAppData() { return configDir(); }

std::string executableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    fs::path real = fs::canonical(exe, ec);
    return (ec ? exe : real).parent_path().string();
}

static fs::path instanceDir() {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    fs::path dir = run && *run ? fs::path(run) / "zarn" : fs::path(localAppData()) / "zarn";
    (void)makePrivateFolders(dir.string());
    ::chmod(dir.c_str(), 0700);
    return dir;
}

void platformStartup() {
    ::signal(SIGPIPE, SIG_IGN);
    // No core file, and no reading of this process's memory by other processes of the same user
    // (ptrace, /proc/<pid>/mem): an unlocked vault's secrets are in it.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    struct rlimit none {
        0, 0
    };
    ::setrlimit(RLIMIT_CORE, &none);
}

// The handler only writes a byte: what ending takes (locking, wiping, removing files) runs on
// an ordinary thread. Caught signals fall back to their defaults in programs we start.
static int termPipe[2] = {-1, -1};
static void onSignal(int) {
    char c = 1;
    ssize_t n = ::write(termPipe[1], &c, 1);
    (void)n;
}
static void awaitSignal() {
    char c;
    while (::read(termPipe[0], &c, 1) < 0 && errno == EINTR) {}
}

void onTerminate(std::function<void()> quit) {
    if (termPipe[0] >= 0 || ::pipe2(termPipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    startTask([quit = std::move(quit)] {
        awaitSignal();
        startTask([] {
            awaitSignal();
            std::_Exit(1);
        });
        quit();
    });
}

// --- single instance -------------------------------------------------------------------------

static int lockFd = -1;
static int listenFd = -1;

bool acquireSingleInstance() {
    fs::path lock = instanceDir() / "instance.lock";
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no lock file: behave as the first instance
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd = fd;  // held for the life of the process
    return true;
}

static sockaddr_un socketAddress() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = (instanceDir() / "instance.sock").string();
    std::strncpy(addr.sun_path, p.c_str(), sizeof(addr.sun_path) - 1);
    return addr;
}

bool signalFirstInstance() {
    sockaddr_un addr = socketAddress();
    for (int attempt = 0; attempt < 20; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            bool sent = ::write(fd, "show\n", 5) == 5;
            ::close(fd);
            if (sent) return true;
        } else if (fd >= 0) {
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool startTray(TrayHooks hooks, bool) {
    sockaddr_un addr = socketAddress();
    ::unlink(addr.sun_path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    ::chmod(addr.sun_path, 0600);
    listenFd = fd;
    startTask([fd, open = std::move(hooks.open)] {
        for (;;) {
            int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR) continue;
                return;
            }
            char buf[16] = {};
            ssize_t n = ::read(c, buf, sizeof buf - 1);
            ::close(c);
            if (n >= 4 && std::strncmp(buf, "show", 4) == 0 && open) startTask(open);
        }
    });
    return false;  // the listener is up, but there is no tray icon on Linux yet
}

void stopTray() {
    if (listenFd >= 0) {
        ::shutdown(listenFd, SHUT_RDWR);
        sockaddr_un addr = socketAddress();
        ::unlink(addr.sun_path);
    }
}

void setHotkey(bool) {}

// --- app window ------------------------------------------------------------------------------

std::string findOnPath(const std::string& name) {
    std::string path = envOr("PATH", "");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir;
            candidate.append("/").append(name);
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Starts a program and reaps it in the background; false when it could not be started.
static bool spawnDetached(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    startTask([pid] {
        int st;
        ::waitpid(pid, &st, 0);
    });
    return true;
}

Status openWindow(const std::string& url) {
    std::string lad = localAppData();
    std::string profile = (fs::path(lad) / "Zarn" / "window").string();
    cleanProfile(lad);
    (void)ensureWindowPrefs(profile);
    std::vector<std::string> args = browserArgs(url, profile);
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");  // Chromium refuses to start as root otherwise

    std::vector<std::string> candidates;
    if (const char* b = std::getenv("ZARN_BROWSER"); b && *b) candidates.emplace_back(b);
    for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "chromium-browser"})
        if (auto p = findOnPath(name); !p.empty()) candidates.push_back(p);
    for (const auto& exe : candidates)
        if (spawnDetached(exe, args)) return {};
    if (auto open = findOnPath("xdg-open"); !open.empty() && spawnDetached(open, {url})) return {};
    return fail("no browser found");
}

// --- messages and the rest ---------------------------------------------------------------------

void showError(const std::string& message) {
    std::cerr << "Zarn: " << message << '\n';
    bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!hasDisplay) return;
    std::string zenity = findOnPath("zenity");
    std::vector<std::string> argv = {"--error", "--title=Zarn", "--text=" + message};
    if (zenity.empty()) {
        zenity = findOnPath("kdialog");
        argv = {"--title", "Zarn", "--error", message};
    }
    if (zenity.empty()) return;
    std::vector<char*> cargs{const_cast<char*>(zenity.c_str())};
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, zenity.c_str(), nullptr, nullptr, cargs.data(), environ) == 0) {
        int st;
        ::waitpid(pid, &st, 0);
    }
}

bool packaged() { return false; }

static fs::path autostartFile() {
    return remembered(configDir(), [] { return fs::path(configDir()) / "autostart" / "zarn.desktop"; });
}

bool autostartEnabled() {
    std::error_code ec;
    return fs::exists(autostartFile(), ec);
}

Status setAutostart(bool on) {
    std::error_code ec;
    fs::path file = autostartFile();
    if (!on) {
        fs::remove(file, ec);
        if (ec) return fail(ec.message());
        return {};
    }
    std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return fail(ec.message());
    return writeFileAtomic(file.string(), "[Desktop Entry]\nType=Application\nName=Zarn\nExec=\"" + exe +
                                              "\" --tray\nX-GNOME-Autostart-enabled=true\n");
}

}  // namespace zarn::desktop
