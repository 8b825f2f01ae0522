// test-desktop: runs one command on a fresh test desktop (Xvfb + openbox) and tears it down after.
//   test-desktop [--desktops N] [--names a,b,c] [--no-wm] -- COMMAND ARGS...
// Exits with the command's status (128 + signal if it was killed), 125 if the desktop could not
// start, 127 if the command could not be started.

#include "test_desktop.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <system_error>

namespace {

[[noreturn]] void usage(const std::string& error) {
    std::fprintf(
        stderr,
        "test-desktop: %s\n"
        "usage: test-desktop [--desktops N] [--names a,b,c] [--no-wm] -- COMMAND ARGS...\n",
        error.c_str());
    std::exit(2);
}

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    for (size_t pos = 0;;) {
        size_t end = s.find(sep, pos);
        out.emplace_back(s.substr(pos, end - pos));
        if (end == std::string_view::npos)
            return out;
        pos = end + 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace vantorel::test;
    DesktopOptions options;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        std::string_view opt = argv[i];
        if (opt == "--") {
            command.assign(argv + i + 1, argv + argc);
            break;
        }
        if (opt == "--no-wm") {
            options.startWindowManager = false;
            continue;
        }
        if (opt != "--desktops" && opt != "--names")
            usage("unknown option: " + std::string(opt));
        if (i + 1 >= argc)
            usage(std::string(opt) + " needs a value");
        std::string_view value = argv[++i];
        if (opt == "--desktops") {
            auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), options.desktops);
            if (ec != std::errc() || end != value.data() + value.size() || options.desktops < 1)
                usage("bad --desktops: " + std::string(value));
        } else {
            options.desktopNames = split(value, ',');
        }
    }
    if (command.empty())
        usage("no command after --");

    // Taken synchronously, so teardown runs in main with destructors, not in a handler.
    sigset_t sigs;
    sigemptyset(&sigs);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&sigs, sig);
    sigprocmask(SIG_BLOCK, &sigs, nullptr);

    try {
        TestDesktop desktop(options);
        pid_t pid;
        try {
            pid = desktop.spawn(command);
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "test-desktop: %s\n", e.what());
            return 127;
        }
        for (;;) {
            siginfo_t info;
            if (sigwaitinfo(&sigs, &info) < 0)
                continue;
            if (info.si_signo == SIGCHLD) {
                // Xvfb or openbox ending also lands here; only the command's end counts.
                if (auto status = desktop.wait(pid, 0ms))
                    return exitCode(*status);
                continue;
            }
            std::fprintf(stderr, "test-desktop: %s, stopping\n", strsignal(info.si_signo));
            desktop.stop(pid);
            return 128 + info.si_signo;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "test-desktop: %s\n", e.what());
        return 125;
    }
}
