#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "crypto/crypto.h"
#include "desktop/files.h"
#include "util/hex.h"

namespace zarn {

namespace fs = std::filesystem;

static std::string errnoText() { return std::strerror(errno); }

Status writeFileAtomic(const std::string& path, std::string_view data) {
    fs::path target(path);
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return fail("could not create " + dir.string() + ": " + ec.message());
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    uint8_t rnd[8];
    if (auto r = crypto::randomBytes(rnd); !r) return std::unexpected(r.error());
    fs::path tmp = dir / (".zarn-" + hexLower(rnd) + ".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("open " + tmp.string() + ": " + errnoText());
    auto abandon = [&](std::string what) {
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

}  // namespace zarn
