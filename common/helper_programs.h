#pragma once
// Where our own helper programs are: next to the running executable (the
// build tree), else in <executable dir>/../libexec/vantorel (installed). Never
// from PATH or a system folder: a program of the same name there is not ours.

#include <optional>
#include <string>

namespace vantorel::sys {

// The folder of the running executable, symbolic links resolved.
std::optional<std::string> executableDir();

// The first candidate for `name` that exists, given the executable's folder.
// Only existence is checked; starting a non-executable file fails later.
std::optional<std::string> helperProgramIn(const std::string& executableDir,
                                           const std::string& name);

} // namespace vantorel::sys
