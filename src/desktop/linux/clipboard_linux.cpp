// The Linux clipboard through the usual command-line tools: wl-copy/wl-paste on Wayland, xclip or
// xsel on X11. Each copy tool keeps serving the selection from a background process of its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): the POSIX header, for sigaction and kill
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "crypto/crypto.h"
#include "desktop/linux/path_search.h"
#include "desktop/clipboard_os.h"

extern char** environ;

namespace zarn::desktop::clipos {

namespace {

using namespace std::chrono_literals;

// A tool that hangs (a display that does not answer) must not hold the clipboard lock for long.
constexpr auto kToolDeadline = 5s;

struct toolRun {
    int exitCode = -1;
    std::string out;
};


bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Writes all of `data`; a tool that went away early must not end our process with SIGPIPE.
bool writeAll(int fd, const std::string& data) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    bool ok = true;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    if (!ok) {
        timespec zero{0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);  // drop the SIGPIPE this thread raised
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

// Runs a tool with `input` on its standard input; its output is read only when `capture`.
std::optional<toolRun> runTool(const std::vector<std::string>& argv, const std::string& input, bool capture) {
    int in[2], out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (capture && pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    // A copy tool's background server inherits these, so they must not be pipes we wait on.
    if (capture) posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    if (capture) close(out[1]);
    if (rc != 0) {
        close(in[1]);
        if (capture) close(out[0]);
        return std::nullopt;
    }

    writeAll(in[1], input);
    close(in[1]);

    auto deadline = std::chrono::steady_clock::now() + kToolDeadline;
    toolRun run;
    bool timedOut = false;
    if (capture) {
        char buf[4096];
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                timedOut = true;
                break;
            }
            pollfd p{out[0], POLLIN, 0};
            int pr = poll(&p, 1, int(left.count()));
            if (pr < 0 && errno == EINTR) continue;
            if (pr <= 0) {
                timedOut = pr == 0;
                break;
            }
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            run.out.append(buf, size_t(n));
        }
        close(out[0]);
    }

    int status = 0;
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return std::nullopt;
        if (timedOut || std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            crypto::wipe(run.out);
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

enum class toolKind { wayland, xclip, xsel };

struct clipTool {
    toolKind kind;
    std::string copyPath, pastePath;
};

// Wayland first when a compositor is named, then X11 tools when a display is.
std::optional<clipTool> findTool() {
    if (envSet("WAYLAND_DISPLAY")) {
        std::string c = findOnPath("wl-copy"), p = findOnPath("wl-paste");
        if (!c.empty() && !p.empty()) return clipTool{toolKind::wayland, c, p};
    }
    if (envSet("DISPLAY")) {
        if (std::string x = findOnPath("xclip"); !x.empty()) return clipTool{toolKind::xclip, x, x};
        if (std::string x = findOnPath("xsel"); !x.empty()) return clipTool{toolKind::xsel, x, x};
    }
    return std::nullopt;
}

bool copyWith(const clipTool& t, const std::string& text, bool secret) {
    auto ok = [](const std::optional<toolRun>& r) { return r && r->exitCode == 0; };
    switch (t.kind) {
        case toolKind::wayland:
            // "--sensitive" offers x-kde-passwordManagerHint = secret; older wl-copy lacks it.
            if (secret && ok(runTool({t.copyPath, "--sensitive"}, text, false))) return true;
            return ok(runTool({t.copyPath}, text, false));
        case toolKind::xclip: return ok(runTool({t.copyPath, "-selection", "clipboard", "-in"}, text, false));
        case toolKind::xsel: return ok(runTool({t.copyPath, "--clipboard", "--input"}, text, false));
    }
    return false;
}

std::vector<uint8_t>& markKey() {
    static std::vector<uint8_t> key = [] {
        std::vector<uint8_t> k(32);
        if (!crypto::randomBytes(k)) k.assign(32, 0);
        return k;
    }();
    return key;
}

}  // namespace

bool setClipboard(const std::string& text, bool secret) {
    auto tool = findTool();
    if (!tool) return false;
    return copyWith(*tool, text, secret);
}

std::optional<std::string> readText() {
    auto tool = findTool();
    if (!tool) return std::nullopt;
    std::optional<toolRun> r;
    switch (tool->kind) {
        case toolKind::wayland: r = runTool({tool->pastePath, "--no-newline", "--type", "text"}, "", true); break;
        case toolKind::xclip: r = runTool({tool->pastePath, "-selection", "clipboard", "-out"}, "", true); break;
        case toolKind::xsel: r = runTool({tool->pastePath, "--clipboard", "--output"}, "", true); break;
    }
    if (!r) return std::nullopt;
    // The tools fail when the clipboard is empty or holds no text: that is an empty text.
    if (r->exitCode != 0) {
        crypto::wipe(r->out);
        return std::string();
    }
    return std::move(r->out);
}

// A keyed digest of the secret stands for it, so the secret itself need not stay in memory.
std::string markAfterPut(const std::string& text) {
    auto mac = crypto::hmac(crypto::Hash::sha256, markKey(), crypto::view(text));
    if (!mac) return {};
    return std::string(reinterpret_cast<const char*>(mac->data()), mac->size());
}

bool unchangedSince(const std::string& mark) {
    if (mark.empty()) return false;
    auto now = readText();
    if (!now) return false;
    std::string m = markAfterPut(*now);
    crypto::wipe(*now);
    return m == mark;
}

}  // namespace zarn::desktop::clipos
