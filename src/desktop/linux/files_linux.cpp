#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "crypto/crypto.h"
#include "desktop/files.h"
#include "desktop/temp_writer_os.h"
#include "util/hex.h"

namespace zarn {

namespace fs = std::filesystem;

static std::string errnoText() { return std::strerror(errno); }

static Status makeFolders(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto up = makeFolders(dir.parent_path()); !up) return up;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("mkdir " + dir.string() + ": " + errnoText());
    return {};
}

Status makePrivateFolders(const std::string& dir) { return makeFolders(fs::path(dir)); }

Status writeFileAtomic(const std::string& path, std::string_view data) {
    fs::path target(path);
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (auto made = makeFolders(dir); !made) return made;
    uint8_t rnd[4];
    if (auto r = crypto::randomBytes(rnd); !r) return std::unexpected(r.error());
    fs::path tmp = dir / (".zarn-" + tempWriter() + "-" + hexLower(rnd) + ".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("open " + tmp.string() + ": " + errnoText());
    auto abandon = [&](const std::string& what) {
        std::string msg = what + " " + tmp.string() + ": " + errnoText();
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(msg);
    };
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("write");
        }
        off += size_t(n);
    }
    // The mode at creation is narrowed by the umask; the file must end up exactly owner-only.
    if (::fchmod(fd, 0600) != 0) return abandon("chmod");
    if (::fsync(fd) != 0) return abandon("sync");
    if (::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return fail("close " + tmp.string() + ": " + errnoText());
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        std::string msg = "rename " + tmp.string() + ": " + errnoText();
        ::unlink(tmp.c_str());
        return fail(msg);
    }
    // The rename itself is durable only once the folder is flushed too.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::optional<fs::file_time_type> fileModTime(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

Status setFileModTime(const std::string& path, fs::file_time_type t) {
    std::error_code ec;
    fs::last_write_time(path, t, ec);
    if (ec) return fail("could not set the time of " + path + ": " + ec.message());
    return {};
}

Status writeFileDirect(const std::string& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail("open " + path + ": " + errnoText());
    ::fchmod(fd, 0600);
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string msg = "write " + path + ": " + errnoText();
            ::close(fd);
            return fail(msg);
        }
        data.remove_prefix(size_t(n));
    }
    if (::close(fd) != 0) return fail("close " + path + ": " + errnoText());
    return {};
}

}  // namespace zarn

namespace zarn::desktop::os {

std::string pcName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

uint64_t selfPid() { return uint64_t(::getpid()); }

std::optional<uint64_t> processStart(uint64_t pid) {
    // Field 22 of /proc/<pid>/stat, after the command name in parentheses (which may hold spaces).
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!f) return std::nullopt;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    if (!p) return std::nullopt;
    int field = 2;
    for (++p; *p && field < 22; ++p)
        if (*p == ' ') ++field;
    char* end = nullptr;
    unsigned long long start = std::strtoull(p, &end, 10);
    if (end == p) return std::nullopt;
    return uint64_t(start);
}

}  // namespace zarn::desktop::os
