#pragma once
// Runs one `yabai` command as a child process and collects what it printed.

#include "common/result.h"
#include "mover/yabai.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

struct ProcessOutput {
    // The exit status; a child killed by signal N reports 128 + N. -1 if the
    // status could not be collected (someone else reaped the child, e.g.
    // SIGCHLD set to SIG_IGN).
    int32_t status = 0;
    // stdout, raw bytes.
    std::string out;
    // stderr decoded as UTF-8: the empty string when the bytes are not valid
    // UTF-8.
    std::string err;

    bool operator==(const ProcessOutput&) const = default;
};

namespace YabaiProcess {

using Output = ProcessOutput;

// Runs `executable` with `args` (argv[0] is `executable`), without a shell,
// stdin and environment inherited, stdout and stderr captured through pipes
// drained while the child runs. A non-zero exit is not a failure here.
//
//  - The child cannot be started (missing, not executable, no fds, ...)
//      -> Failed notInstalled.
//  - The child has not exited after 5.0 s -> it gets SIGTERM and the call fails
//      with timedOut(args joined with " ") without waiting further; a detached
//      reaper thread waits for that pid (SIGKILL if it is still alive 5 s
//      later) so no zombie is left.
//  - After the child exits, both streams get up to 1.0 s more to reach EOF (a
//      grandchild may hold a pipe open); a stream not finished by then is taken
//      as what was read so far.
//
// Every fd created is close-on-exec; calls from several threads are
// independent. Blocks the caller for at most about 6 s.
Result<ProcessOutput, Yabai::Failure> run(const std::string& executable,
                                          const std::vector<std::string>& args);

// The waits above; the defaults are those run() uses. Shorter ones are for tests
// of the time-out itself.
struct Limits {
    std::chrono::milliseconds exit{5000};
    std::chrono::milliseconds eofGrace{1000};
    std::chrono::milliseconds killGrace{5000};
};
Result<ProcessOutput, Yabai::Failure>
run(const std::string& executable, const std::vector<std::string>& args, const Limits& limits);

} // namespace YabaiProcess
} // namespace vantorel
