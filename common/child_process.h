#pragma once
// Starting child processes without a shell.

#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorel::sys {

// Whether the child shares our process group, and with it the signals a
// terminal sends to the group (Ctrl-C), or leads a group of its own.
enum class ProcessGroup { ours, own };

// Starts `executable` with `args` (argv[0] is the executable), environment
// inherited, standard output and error on the given descriptors (which may
// be 1 and 2 themselves to inherit them). Every other descriptor of ours is
// close-on-exec and stays behind. Returns the pid, or -1 when the program
// could not be started (missing, not executable, ...).
pid_t spawnChild(const std::string& executable, const std::vector<std::string>& args, int outFd,
                 int errFd, ProcessGroup group = ProcessGroup::ours);

// Waits for `pid` to end (retrying on EINTR) and returns its wait status; -1
// when it cannot be collected.
int waitForChild(pid_t pid);

} // namespace vantorel::sys
