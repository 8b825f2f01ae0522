#pragma once
// Where Vantorel keeps its sockets and locks: $XDG_RUNTIME_DIR/vantorel.
// Without a runtime folder, a folder in the user's own cache
// ($XDG_CACHE_HOME/vantorel, else ~/.cache/vantorel), never a name in /tmp
// that another user could create first. Whoever uses it makes it 0700 and
// refuses it when another user owns it.

#include <string>

namespace vantorel {

// Only absolute paths count; empty when none of them is given.
std::string runtimeFolderFor(const char* xdgRuntimeDir, const char* xdgCacheHome, const char* home);

// From the environment.
std::string runtimeFolder();

// Makes the folder's parents (as the user's umask has it), not the folder itself.
void makeParents(const std::string& folder);

} // namespace vantorel
