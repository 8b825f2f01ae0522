#pragma once
// The application's side of GNOME Shell: one session-bus connection, read by
// the application's event loop, through which the extension grabs the keys,
// places our windows, tells the desktop's changes and says whether it is
// there at all (the permission: while it answers, everything is granted).

#include "platform/gnome/gnome_key_grabs.h"
#include "platform/gnome/shell_bus.h"
#include "platform/platform.h"
#include "services/permission_prompts.h"
#include "spaces/desktop_changes.h"
#include "spaces/window_placement.h"

#include <memory>

namespace vantorel::gnome {

// The extension's change names as the desktop-changes seam knows them.
DesktopChange changeOf(const std::string& change, uint32_t window);

class GnomePermissions final : public Permissions {
  public:
    explicit GnomePermissions(ShellBus& bus) : bus_(bus) {}
    // With `prompt`, a missing extension is told as a notification naming it
    // and how to enable it: GNOME has no prompt of its own for this.
    bool isProcessTrusted(bool prompt) override;
    bool preflightListenEventAccess() override { return bus_.check().ok(); }
    bool requestListenEventAccess() override { return bus_.check().ok(); }

  private:
    ShellBus& bus_;
};

// Our windows, placed by the shell: a Wayland client cannot place itself.
class GnomeWindowPlacement final : public WindowPlacement {
  public:
    explicit GnomeWindowPlacement(ShellBus& bus) : bus_(bus) {}
    bool placesWindows() const override { return true; }
    Outcome placeAtPointer(const std::string& title, const Where& where) override;
    Outcome placeCentred(const std::string& title, int width, int height) override;

  private:
    Outcome place(const std::string& title,
                  const std::function<std::pair<int, int>(const OwnWindowFacts&)>& where);
    ShellBus& bus_;
};

// GNOME keeps super with a click for its own window moves: the shell takes
// the press before any extension sees it, so the title-bar trigger is not
// offered there. Nothing is missing that a permission could grant, so there
// is nothing to ask for either: the picker's key is the way in.
class GnomeTitleBarClicks final : public ClickTrigger {
  public:
    bool start(std::function<bool(const ModifiedClick&)>) override;
    void explainRefusal() override {}
};

class GnomeDesktopChanges final : public DesktopChanges {
  public:
    void start(std::function<void(const DesktopChange&)> changed) override {
        changed_ = std::move(changed);
    }
    void stop() override { changed_ = nullptr; }
    void heard(const std::string& change, uint32_t window) {
        if (changed_)
            changed_(changeOf(change, window));
    }

  private:
    std::function<void(const DesktopChange&)> changed_;
};

class GnomeDesktopSession final : public DesktopSession {
  public:
    static Result<std::unique_ptr<DesktopSession>, std::string> open(EventLoop& loop,
                                                                     std::function<void()> lost);
    GnomeDesktopSession(EventLoop& loop, std::unique_ptr<ShellBus> bus, std::function<void()> lost);
    ~GnomeDesktopSession() override;

    DesktopParts parts() override;
    void close() override { keys_.unbindAll(); }

  private:
    bool read();

    EventLoop& loop_;
    std::unique_ptr<ShellBus> bus_;
    std::function<void()> lost_;
    GnomeKeyGrabs keys_;
    GnomePermissions permissions_;
    GnomeWindowPlacement placement_;
    GnomeDesktopChanges changes_;
    GnomeTitleBarClicks clicks_;
};

} // namespace vantorel::gnome
