#pragma once
// Our `yabai` server's side of sway: the workspaces as Spaces, and a move as
// sway's move command, checked against its tree before it answers.

#include "platform/platform.h"
#include "platform/sway/ipc.h"
#include "platform/sway/sway_connection.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vantorel::sway {

class SwayServerBackend final : public ServerBackend {
  public:
    // Connects to `socketPath` twice: requests, and sway's shutdown event, so
    // that the server ends with sway rather than answering for nobody.
    // `settle`: how long a move waits for sway to show it.
    static Result<std::unique_ptr<ServerBackend>, std::string>
    open(const std::string& socketPath, std::chrono::milliseconds settle);

    SwayServerBackend(std::string socketPath, IpcEventStream events,
                      std::chrono::milliseconds settle);

    std::optional<std::string> notReady() override;
    int fd() const override { return events_.fd(); }
    std::optional<std::string> drain() override;
    Result<std::vector<ServerSpace>, std::string> spaces() override;
    Status<std::string> moveWindow(uint32_t window, uint32_t spaceIndex) override;
    Status<std::string> focusSpace(uint32_t spaceIndex) override;
    Status<std::string> focusWindow(uint32_t window) override;

  private:
    // Runs `command`, then asks `done` until it holds, within the settle time.
    Status<std::string> runUntil(const std::string& command, const std::function<bool()>& done,
                                 const std::string& notShown);

    std::string path_;
    SwayConnection conn_;
    IpcEventStream events_;
    std::chrono::milliseconds settle_;
};

// GET_WORKSPACES as our `yabai` lists it: sway's order (output by output), the
// index from 1, the display the output's place among those seen.
std::vector<ServerSpace> serverSpaces(const std::vector<Workspace>& workspaces);

} // namespace vantorel::sway
