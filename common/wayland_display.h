#pragma once
// Whether a Wayland display can be reached, found as libwayland finds it: a
// name lives in $XDG_RUNTIME_DIR, an absolute path is itself. The toolkit
// aborts without a word of why when it cannot; the platforms say it first.

#include <optional>
#include <string>

namespace vantorel {

// Why `display` cannot be reached, in one line; nothing when something
// accepts a connection there. `display` must be set.
std::optional<std::string> waylandDisplayUnreachable(const std::string& display,
                                                     const char* runtimeDir);

} // namespace vantorel
