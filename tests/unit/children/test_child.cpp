// A child program for runner_test. Usage: vantorel_test_child <mode> [args...]
//
//   exit <code>                     print nothing, exit with <code>
//   say <stdout> <stderr> <code>    print both texts (no newline), exit with <code>
//   bad-utf8                        "ok" on stdout, invalid UTF-8 on stderr, exit 0
//   flood <bytes>                   <bytes> on stdout AND on stderr, interleaved
//                                   chunks; stdout byte i is 'a' + i % 26, stderr
//                                   byte i is 'A' + i % 26
//   sleep <seconds> <pidfile> [term|ignore-term]
//                                   write the pid, then sleep. `term`: on SIGTERM
//                                   create <pidfile>.term, then die of SIGTERM.
//                                   `ignore-term`: ignore SIGTERM.
//   grandchild <pidfile> <seconds>  fork a grandchild that keeps stdout/stderr
//                                   open, writes its pid, says "gc\n" on stderr
//                                   and sleeps; then say "parent-out", exit 7
//   fds                             print the open fds other than 0, 1, 2
//   kill-self <signal>              die of <signal>
//   argv0 [args...]                 print "<argv[0]>|<argc>"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::string& text) {
    return writeAll(fd, text.data(), text.size());
}

void sleepSeconds(long seconds) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool writePidFile(const std::string& path) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = writeAll(fd, std::to_string(::getpid()));
    ::close(fd);
    return ok && ::rename(tmp.c_str(), path.c_str()) == 0;
}

char termMarker[4096];

void onTerm(int) {
    const int fd = ::open(termMarker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
    }
    ::signal(SIGTERM, SIG_DFL);
    ::raise(SIGTERM);
}

int flood(long total) {
    // The patterns are built once, so the child spends its time writing (the
    // test may run it under a sanitizer on a loaded machine).
    constexpr long kMinChunk = 50'000;
    constexpr long kMaxChunk = 200'000;
    std::string patterns[2];
    for (int stream = 0; stream < 2; ++stream) {
        const char base = stream == 0 ? 'a' : 'A';
        patterns[stream].resize(static_cast<size_t>(kMaxChunk + 26));
        for (size_t i = 0; i < patterns[stream].size(); ++i) {
            patterns[stream][i] = static_cast<char>(base + i % 26);
        }
    }
    long sent[2] = {0, 0};
    long round = 0;
    while (sent[0] < total || sent[1] < total) {
        // Chunks larger than a pipe's 64 KiB buffer: the child blocks on one
        // stream while the other must be drained. Sizes vary so the two
        // streams fill their pipes out of step.
        const long size = kMinChunk + (round++ * 79'193) % (kMaxChunk - kMinChunk);
        for (int stream = 0; stream < 2; ++stream) {
            const long n = std::min(size, total - sent[stream]);
            if (n <= 0) {
                continue;
            }
            const char* from = patterns[stream].data() + sent[stream] % 26;
            if (!writeAll(stream == 0 ? 1 : 2, from, static_cast<size_t>(n))) {
                return 1;
            }
            sent[stream] += n;
        }
    }
    return 0;
}

int listFds() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return 1;
    }
    std::string text;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == ::dirfd(dir)) {
            continue;
        }
        text += std::to_string(fd) + " ";
    }
    ::closedir(dir);
    return writeAll(1, text) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 100;
    }
    const std::string mode = argv[1];
    if (mode == "exit" && argc == 3) {
        return std::atoi(argv[2]);
    }
    if (mode == "say" && argc == 5) {
        if (!writeAll(1, argv[2]) || !writeAll(2, argv[3])) {
            return 101;
        }
        return std::atoi(argv[4]);
    }
    if (mode == "bad-utf8") {
        const char bad[] = "bad \xff\xfe bytes \xc0\xaf\n";
        return writeAll(1, "ok") && writeAll(2, bad, sizeof bad - 1) ? 0 : 101;
    }
    if (mode == "flood" && argc == 3) {
        return flood(std::atol(argv[2]));
    }
    if (mode == "sleep" && (argc == 4 || argc == 5)) {
        const std::string how = argc == 5 ? argv[4] : "";
        if (how == "term") {
            std::snprintf(termMarker, sizeof termMarker, "%s.term", argv[3]);
            struct sigaction action {};
            action.sa_handler = onTerm;
            ::sigaction(SIGTERM, &action, nullptr);
        } else if (how == "ignore-term") {
            ::signal(SIGTERM, SIG_IGN);
        }
        if (!writePidFile(argv[3])) {
            return 101;
        }
        sleepSeconds(std::atol(argv[2]));
        return 0;
    }
    if (mode == "grandchild" && argc == 4) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            return 101;
        }
        if (pid == 0) {
            writeAll(2, "gc\n");
            writePidFile(argv[2]);
            sleepSeconds(std::atol(argv[3]));
            _exit(0);
        }
        // Wait until the grandchild has said its part, so the order is fixed.
        while (::access(argv[2], F_OK) != 0) {
            ::usleep(1000);
        }
        return writeAll(1, "parent-out") ? 7 : 101;
    }
    if (mode == "fds") {
        return listFds();
    }
    if (mode == "argv0") {
        return writeAll(1, std::string(argv[0]) + "|" + std::to_string(argc)) ? 0 : 101;
    }
    if (mode == "kill-self" && argc == 3) {
        ::signal(std::atoi(argv[2]), SIG_DFL);
        ::raise(std::atoi(argv[2]));
        return 101;
    }
    return 100;
}
