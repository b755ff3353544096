// Shell services on Linux: zenity or kdialog for file dialogs, xdg-open for addresses, and the
// X11 root window for the screen (libX11 loaded at run time).
#include "desktop/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "desktop/linux/path_search.h"
#include "desktop/linux/x11_lib.h"
#include "util/paths.h"
#include "util/tasks.h"

extern char** environ;

namespace zarn::desktop {

namespace fs = std::filesystem;

namespace {

// Runs a program with arguments (no shell) and gives its exit code and standard output.
struct ran {
    int code = -1;
    std::string out;
};
std::optional<ran> runCapture(const std::string& exe, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", 0, 0);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = ::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    ran r;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (r.out.size() < 65536) r.out.append(buf, size_t(n));
    }
    ::close(fds[0]);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string startFolder() {
    const char* home = std::getenv("HOME");
    fs::path base = home && *home ? fs::path(home) : fs::path("/");
    std::error_code ec;
    if (fs::is_directory(base / "Documents", ec)) return (base / "Documents").string();
    return base.string();
}

// "*.zarn;*.movo" as the blank-separated list both choosers take.
std::string blankPatterns(const std::string& patterns) {
    std::string out = patterns;
    for (char& c : out)
        if (c == ';') c = ' ';
    return out;
}

}  // namespace

Result<fileChoice> fileDialog(const dialogSpec& spec) {
    std::string start = startFolder();
    std::string initial = spec.defaultName.empty() ? start + "/" : start + "/" + spec.defaultName;
    std::optional<ran> r;
    if (std::string zenity = findOnPath("zenity"); !zenity.empty()) {
        std::vector<std::string> args{"--file-selection", "--title=" + spec.title, "--filename=" + initial,
                                      "--file-filter=" + spec.filterName + " | " + blankPatterns(spec.patterns),
                                      "--file-filter=All files | *"};
        if (spec.save) {
            args.emplace_back("--save");
            args.emplace_back("--confirm-overwrite");
        }
        r = runCapture(zenity, args);
    } else if (std::string kdialog = findOnPath("kdialog"); !kdialog.empty()) {
        std::string filter = blankPatterns(spec.patterns) + "|" + spec.filterName + "\n*|All files";
        r = runCapture(kdialog,
                       {"--title", spec.title, spec.save ? "--getsavefilename" : "--getopenfilename", initial, filter});
    } else {
        return fail("no file chooser was found: install zenity or kdialog");
    }
    if (!r) return fail("couldn't show the file chooser");
    fileChoice out;
    if (r->code != 0) return out;
    std::string path = r->out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty() || path.find('\n') != std::string::npos || !pathOf(path).is_absolute()) return out;
    if (spec.save && !spec.defaultExt.empty() && !pathOf(path).has_extension()) path += "." + spec.defaultExt;
    std::error_code ec;
    if (!spec.save && !fs::is_regular_file(pathOf(path), ec)) return out;
    out.path = path;
    out.chosen = true;
    return out;
}

void openURL(const std::string& url) {
    std::string opener = findOnPath("xdg-open");
    if (opener.empty()) return;
    startTask([opener, url] { (void)runCapture(opener, {url}); });
}

namespace {

int shiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

}  // namespace

Result<greyImage> captureScreen() {
    const X11* lib = x11();
    const char* display = std::getenv("DISPLAY");
    if (!lib || !display || !*display) return fail("couldn't capture the screen");
    const X11& x = *lib;
    Display* dpy = x.openDisplay(nullptr);
    if (!dpy) return fail("couldn't capture the screen");
    Window root = x.defaultRoot(dpy);
    XWindowAttributes wa{};
    if (!x.getWindowAttributes(dpy, root, &wa) || wa.width < 1 || wa.height < 1 ||
        int64_t(wa.width) * wa.height > maxScreenPixels) {
        x.closeDisplay(dpy);
        return fail("couldn't read the screen size");
    }
    XImage* img = x.getImage(dpy, root, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
    if (!img) {
        x.closeDisplay(dpy);
        return fail("couldn't capture the screen");
    }
    greyImage out;
    out.width = wa.width;
    out.height = wa.height;
    out.pixels.resize(size_t(wa.width) * size_t(wa.height));
    int rs = shiftOf(img->red_mask), gs = shiftOf(img->green_mask), bs = shiftOf(img->blue_mask);
    auto chan = [](unsigned long px, unsigned long mask, int shift) {
        unsigned long max = mask >> shift;
        return max ? uint32_t(((px & mask) >> shift) * 255 / max) : 0u;
    };
    for (int yy = 0; yy < wa.height; ++yy)
        for (int xx = 0; xx < wa.width; ++xx) {
            unsigned long px = XGetPixel(img, xx, yy);
            out.pixels[size_t(yy) * size_t(wa.width) + size_t(xx)] =
                greyOf(chan(px, img->red_mask, rs), chan(px, img->green_mask, gs), chan(px, img->blue_mask, bs));
        }
    if (img->data) std::fill_n(img->data, size_t(img->bytes_per_line) * size_t(img->height), char(0));
    XDestroyImage(img);
    x.closeDisplay(dpy);
    return out;
}

}  // namespace zarn::desktop
