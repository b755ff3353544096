#pragma once
// A scratch folder for tests that work on real files, and small file helpers.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace zarn::testing {

// A path in a scratch folder that also serves where a function takes the path as text.
class tempPath : public std::filesystem::path {
public:
    explicit tempPath(std::filesystem::path p) : std::filesystem::path(std::move(p)) {}
    operator std::string() const { return string(); }
    tempPath operator/(const std::string& name) const {
        return tempPath(static_cast<const std::filesystem::path&>(*this) /
                        std::filesystem::path(name).make_preferred());
    }
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("zarn-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // "a/b" names use the system's separator, so they compare equal to paths Zarn builds.
    tempPath operator/(const std::string& name) const { return tempPath(path_) / name; }

private:
    std::filesystem::path path_;
};

inline void writeText(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zarn::testing
