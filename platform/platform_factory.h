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

// The session the environment names, without connecting to it: its instance
// key and its name as Platform::instanceKey() and sessionName() give them once
// connected ("3.0", "display :3.0"); the reason when the environment names none.
struct SessionID {
    std::string key;
    std::string name;
};
Result<SessionID, std::string> sessionFromEnvironment();

// The session the environment names, without connecting to it: a short key
// fit for a file name and distinct between platforms, such as "12.0" for
// DISPLAY=:12. For clients that must stay fast; the reason when the
// environment names none.
Result<std::string, std::string> sessionKeyFromEnvironment();

} // namespace vantorel
