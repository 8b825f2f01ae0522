/*
 * Locates helper programs from the running executable's resolved path; helperProgramIn() takes the
 * folder that executableDir() returns.
 */
#include "common/helper_programs.h"

#include <filesystem>

namespace vantorel::sys {

std::optional<std::string> executableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    return exe.parent_path().string();
}

std::optional<std::string> helperProgramIn(const std::string& executableDir,
                                           const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path dir(executableDir);
    // For /opt/v/bin the second candidate is /opt/v/libexec/vantorel/<name>: the ".." is folded as
    // text, without touching the disk.
    const fs::path candidates[] = {
        dir / name,
        (dir / ".." / "libexec" / "vantorel" / name).lexically_normal(),
    };
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // With an error_code this doesn't throw; a path that can't be examined counts as missing.
        if (fs::exists(candidate, ec))
            return candidate.string();
    }
    return std::nullopt;
}

} // namespace vantorel::sys
