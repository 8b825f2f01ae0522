#pragma once
// Shared bits of the desktop benchmarks: timing child processes and medians.

#include "test_desktop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantorel::bench {

// Where the benchmark's own complaints go: the terminal's standard error,
// also after helperOutputToLog().
inline std::FILE* errors = stderr;

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Runs `argv` on the desktop to its end; returns the wall time in milliseconds.
inline double timedRun(test::TestDesktop& desktop, const std::vector<std::string>& argv,
                       test::RunResult* result = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    test::RunResult r = desktop.runCapture(argv);
    const auto end = std::chrono::steady_clock::now();
    if (r.status != 0)
        std::fprintf(errors, "%s exited %d: %s\n", argv[0].c_str(), r.status, r.err.c_str());
    if (result)
        *result = std::move(r);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Sends standard error, and with it that of every child started later (X
// server, window manager, the application and its yabai), to a log file in
// the temporary folder, and says where on standard output. Returns a stream
// on the original standard error (also in `errors`).
inline std::FILE* helperOutputToLog(const char* name) {
    const std::string path =
        "/tmp/vantorel-" + std::string(name) + "-" + std::to_string(::getpid()) + ".log";
    const int saved = ::dup(STDERR_FILENO);
    const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved < 0 || log < 0 || ::dup2(log, STDERR_FILENO) < 0)
        return stderr;
    ::close(log);
    ::fcntl(saved, F_SETFD, FD_CLOEXEC);
    std::printf("log of the helpers and the application: %s\n", path.c_str());
    std::fflush(stdout);
    if (std::FILE* err = ::fdopen(saved, "w"))
        errors = err;
    return errors;
}

// Prints the verdict and gives the exit status: 0 when every target was met.
inline int verdict(bool met) {
    std::printf("%s\n", met ? "all targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}

inline const std::string& binDir() {
    static const std::string dir = VANTOREL_BIN_DIR;
    return dir;
}

} // namespace vantorel::bench
