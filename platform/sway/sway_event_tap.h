#pragma once
// The event-tap seam on sway. No client sees another's clicks on Wayland;
// sway runs a mouse binding for us instead:
// `bindsym --border --no-repeat Shift+Mod4+button1 "mark --add <mark>, nop <tag>"`
// (quoted: RUN_COMMAND would otherwise run the part after the comma at once).
// It fires only on a title bar or border, runs on the container under the
// pointer (so the marked container is the clicked window), and the click
// never reaches the client. On its binding event the tap finds the marked
// window, removes the mark, and hands the callback a shift+super press and
// release at the middle of that window's title bar, where the hit test finds
// it. Clicks on windows the window list leaves out go nowhere.

#include "picker/event_tap.h"
#include "platform/sway/ipc.h"
#include "platform/sway/sway_connection.h"

#include <optional>
#include <string>

namespace vantorel::sway {

// The id of the container carrying `mark` in a GET_TREE answer.
std::optional<uint32_t> markedContainer(const nlohmann::json& tree, const std::string& mark);

class SwayEventTapService final : public EventTapService {
  public:
    explicit SwayEventTapService(SwayConnection& conn) : conn_(conn) {}
    ~SwayEventTapService() override { unbind(); }
    SwayEventTapService(const SwayEventTapService&) = delete;
    SwayEventTapService& operator=(const SwayEventTapService&) = delete;

    // One tap per process. Refused when sway's configuration binds
    // shift+super+button 1 itself, or sway refuses the binding.
    TapRef tapCreate(std::uint64_t mask, Callback callback, void* userData) override;
    // sway has no settings pane for this: says in the log where to look.
    void openInputMonitoringSettings() override;

    // Feed every event of the binding subscription here. True when it was the tap's.
    bool handleEvent(const IpcEvent& event);
    // Removes the binding.
    void unbind();

  private:
    SwayConnection& conn_;
    Callback callback_ = nullptr;
    void* userData_ = nullptr;
    bool bound_ = false;
};

} // namespace vantorel::sway
