#pragma once
// A private temporary folder, removed with all it holds when this goes away.
//
//     TempDir dir("vantorel-journal");  // $TMPDIR/vantorel-journal-XXXXXX, mode 0700
//     bind(... (dir.path() / "sock") ...);
//
// mkdtemp makes it 0700, so it serves as an XDG_RUNTIME_DIR as it is. The path is canonical:
// tests compare it with paths the code under test resolved. Header-only and free of gtest, so
// the test-desktop fixtures use it too. Throws std::system_error when the folder cannot be made.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace vantorel::test {

class TempDir {
  public:
    // $TMPDIR, or /tmp when it is unset or empty.
    static std::filesystem::path defaultBase() {
        const char* base = std::getenv("TMPDIR");
        return base != nullptr && *base != '\0' ? base : "/tmp";
    }

    // Makes <base>/<prefix>-XXXXXX.
    explicit TempDir(std::string_view prefix, const std::filesystem::path& base = defaultBase()) {
        std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = std::filesystem::canonical(pattern);
    }
    ~TempDir() {
        std::error_code ec; // a test that failed half-way may leave it in any state
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace vantorel::test
