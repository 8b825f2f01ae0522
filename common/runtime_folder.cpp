/*
 * Picks the first absolute path among three environment values, so one that is unset, empty or
 * relative falls through to the next. An empty result means no folder was found.
 */
#include "common/runtime_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vantorel {

namespace {

bool absolute(const char* path) {
    return path && path[0] == '/';
}

} // namespace

std::string runtimeFolderFor(const char* xdgRuntimeDir, const char* xdgCacheHome,
                             const char* home) {
    if (absolute(xdgRuntimeDir))
        return std::string(xdgRuntimeDir) + "/vantorel";
    if (absolute(xdgCacheHome))
        return std::string(xdgCacheHome) + "/vantorel";
    if (absolute(home))
        return std::string(home) + "/.cache/vantorel";
    return {};
}

std::string runtimeFolder() {
    return runtimeFolderFor(std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"),
                            std::getenv("HOME"));
}

void makeParents(const std::string& folder) {
    // Taking the error code keeps a filesystem failure from throwing; it is not reported to the
    // caller.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
}

} // namespace vantorel
