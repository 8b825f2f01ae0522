#pragma once
// Chooses the window system once: the first platform built in whose session
// answers. Every program start (the command-line modes, the application, our
// `yabai` server and client) goes through here.

#include "common/result.h"
#include "platform/platform.h"

#include <memory>
#include <string>

namespace vantorel {

// The running platform, or a one-line reason without the program's name:
// "cannot open the X display :9". Opened on first call, never closed.
Result<Platform*, std::string> openPlatform();

// The session of the platform openPlatform() chose: its instance key, which
// names everything kept per session (the instance lock, the activation
// socket, our `yabai` server's socket), and its name for messages. Taken from
// the window system that answered, never from the environment alone: a stale
// variable of another window system must not name the session. The reason
// when no window system answers.
struct SessionID {
    std::string key;
    std::string name;
};
Result<SessionID, std::string> openedSession();

} // namespace vantorel
