#pragma once
// Vantorel's GNOME Shell extension (extension/) as its clients see it: the
// calls of its interface on the session bus, each bounded in time and in size,
// failing with a typed error, never with a crash on an odd answer; and its
// signals, taken only from the extension itself. Plain sd-bus: the command-line
// programs link this, and they have no toolkit. One thread at a time.

#include "common/result.h"
#include "platform/gnome/shell_desktop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sd_bus;

namespace vantorel::gnome {

inline constexpr const char* kExtensionUuid = "vantorel@quillon.com";
inline constexpr const char* kBusName = "com.quillon.Vantorel.Shell";
inline constexpr uint32_t kInterfaceVersion = 1;

struct ShellError {
    enum class Kind {
        noBus,        // no session bus to reach
        noExtension,  // the extension is not on the bus (not installed, not enabled, not loaded)
        wrongVersion, // it speaks another version of the interface
        timeout,      // no answer in time
        refused,      // it answered with an error: `detail` says why
        malformed,    // its answer is not what the interface promises
    };
    Kind kind = Kind::refused;
    std::string detail;
};

// One line for the user: "Vantorel's GNOME Shell extension is not running: …".
std::string printed(const ShellError& error);
// What a user does when the extension is missing, in one line.
std::string enableHint();

class ShellBus {
  public:
    // Connects to the session bus. Calls wait at most `timeout` each.
    static Result<std::unique_ptr<ShellBus>, ShellError>
    open(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    ~ShellBus();
    ShellBus(const ShellBus&) = delete;
    ShellBus& operator=(const ShellBus&) = delete;

    void setTimeout(std::chrono::milliseconds timeout);
    // The extension answers, in our version of the interface.
    Status<ShellError> check();
    Result<ShellDesktop, ShellError> desktop();
    // The same, listing only the focused window and `window` (0: the focus alone): its cost
    // does not grow with the number of windows.
    Result<ShellDesktop, ShellError> desktopFor(uint32_t window);
    // Answers once the shell shows `window` on workspace `index` (0-based);
    // `refused` with the extension's reason when it does not.
    Status<ShellError> moveWindow(uint32_t window, uint32_t index);
    // Shows workspace `index` (0-based); focuses `window` (showing its
    // workspace). `refused` with the extension's reason when it did not.
    Status<ShellError> focusWorkspace(uint32_t index);
    Status<ShellError> focusWindow(uint32_t window);
    // The action the presses of `accelerator` ("<Control><Alt><Super>3")
    // arrive as; 0 when the combination is taken.
    Result<uint32_t, ShellError> grabAccelerator(const std::string& accelerator);
    Status<ShellError> ungrabAccelerator(uint32_t action);
    // This process's window titled exactly `title`, once the shell shows it.
    Result<std::optional<OwnWindowFacts>, ShellError> ownWindow(const std::string& title);
    // Moves this process's `window` so that its frame's top-left is (x, y), and activates it.
    Result<bool, ShellError> placeOwnWindow(uint32_t window, int x, int y);
    // Brings this process's `window` to the current workspace and activates it.
    Result<bool, ShellError> activateOwnWindow(uint32_t window);

    // What the extension tells without being asked. Each runs from dispatch().
    struct Listener {
        std::function<void(uint32_t action)> accelerator;
        // The change ("windowTitle", "windowGone", …) and its window (0: none).
        std::function<void(const std::string& change, uint32_t window)> desktopChanged;
        // The extension came onto the bus or left it.
        std::function<void(bool present)> presence;
    };
    Status<ShellError> listen(Listener listener);
    // The descriptor to watch for what dispatch() reads.
    int fd() const;
    // Handles everything that arrived; false once the bus connection is gone.
    bool dispatch();

  private:
    explicit ShellBus(sd_bus* bus);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantorel::gnome
