#include "yabai_server.h"

#include <stdexcept>

namespace vantorel::test {

pid_t startYabaiServer(TestDesktop& desktop) {
    const std::string yabai = (desktop.binDir() / "yabai").string();
    const pid_t pid = desktop.spawn({yabai});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (desktop.runCapture({yabai, "-m", "query", "--spaces"}, 5s).status == 0)
            return pid;
        if (auto status = desktop.wait(pid, 20ms))
            throw std::runtime_error("yabai server exited with " +
                                     std::to_string(exitCode(*status)));
    }
    desktop.stop(pid);
    throw std::runtime_error("yabai server did not answer within 10 s");
}

} // namespace vantorel::test
