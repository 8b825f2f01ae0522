#pragma once
// Shared bits of the desktop benchmarks: timing child processes and medians.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "test_desktop.h"

namespace vantorel::bench {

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
        std::fprintf(stderr, "%s exited %d: %s\n", argv[0].c_str(), r.status, r.err.c_str());
    if (result)
        *result = std::move(r);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

inline const std::string& binDir() {
    static const std::string dir = VANTOREL_BIN_DIR;
    return dir;
}

} // namespace vantorel::bench
