#pragma once
// The super+shift click on sway. No client sees another's clicks on Wayland;
// sway runs a mouse binding for us instead:
// `bindsym --border --no-repeat Shift+Mod4+button1 "mark --add <mark>, nop <tag>"`
// (quoted: RUN_COMMAND would otherwise run the part after the comma at once).
// It fires only on a title bar or border, runs on the container under the
// pointer (so the marked container is the clicked window), and the click
// never reaches the client. On its binding event the trigger finds the
// marked window, removes the mark, and reports the press with that window.

#include "platform/sway/ipc.h"
#include "platform/sway/sway_connection.h"
#include "spaces/window_system.h"

#include <functional>
#include <optional>
#include <string>

namespace vantorel::sway {

// The id of the container carrying `mark` in a GET_TREE answer.
std::optional<uint32_t> markedContainer(const nlohmann::json& tree, const std::string& mark);

class SwayClickTrigger final : public ClickTrigger {
  public:
    explicit SwayClickTrigger(SwayConnection& conn) : conn_(conn) {}
    ~SwayClickTrigger() override { unbind(); }
    SwayClickTrigger(const SwayClickTrigger&) = delete;
    SwayClickTrigger& operator=(const SwayClickTrigger&) = delete;

    // Once. Refused when sway's configuration binds shift+super+button 1
    // itself, or sway refuses the binding.
    bool start(std::function<bool(const ModifiedClick&)> press) override;
    // sway has no settings pane for this: says in the log where to look.
    void explainRefusal() override;

    // Feed every event of the binding subscription here. True when it was the trigger's.
    bool handleEvent(const IpcEvent& event);
    // Removes the binding.
    void unbind();
    // After sway reloaded its configuration, which drops run-time bindings.
    void bindAgain();

  private:
    bool bindIfFree(); // the title-bar binding, unless the configuration binds it
    SwayConnection& conn_;
    std::function<bool(const ModifiedClick&)> press_;
    bool bound_ = false;
};

} // namespace vantorel::sway
