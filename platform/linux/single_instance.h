#pragma once
// One running application per user and X screen: a lock file held with
// flock(2) for the life of the process, and beside it a Unix socket on which
// a later start asks the running one to show its Grid window.
//
// Both live in a folder of the user's own (mode 0700), common/runtime_folder.h:
// $XDG_RUNTIME_DIR/vantorel, without one in the user's cache, never in /tmp. The socket is 0600 and
// a request is taken only from a peer of the same user id.

#include <filesystem>
#include <functional>
#include <string>

namespace vantorel::sys {

// The folder for the lock and the socket; empty without a runtime folder or a home.
std::filesystem::path instanceFolder();

// Whether an application holds the lock for `screen` (such as ":3.0") in
// `folder`. Asks the kernel's lock table rather than trying the lock, so that
// a start at the same moment never finds it taken by the question.
bool instanceRunning(const std::filesystem::path& folder, const std::string& screen);

// Sends the show-Grid request to the application running for `screen` in
// `folder`, without touching the lock: what a second start needs, in any
// program. True when it was delivered, which it is only to a listener of this
// user's. The application acts on it once the sender hangs up (or a fraction
// of a second later): `atExit` leaves the connection for this process's end
// to close, which is sooner for a process about to exit.
enum class Hangup { now, atExit };
bool requestShowGrid(const std::filesystem::path& folder, const std::string& screen,
                     Hangup hangup = Hangup::now);

class SingleInstance {
  public:
    enum class State {
        primary,        // this process holds the lock (and listens, if it could)
        alreadyRunning, // another process holds it
        unavailable,    // no lock could be taken; error() says why
    };
    // The one request a later start sends, a single line.
    static constexpr const char* kShowGridRequest = "show-grid\n";

    // Creates `folder` (0700) if needed and tries the lock for `screen`
    // (such as ":3.0"). Never blocks.
    SingleInstance(const std::filesystem::path& folder, const std::string& screen);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    State state() const { return state_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& socketPath() const { return socketPath_; }

    // alreadyRunning: sends the show-Grid request to the running process.
    // True when it was delivered.
    bool requestShowGrid() const;

    // primary: the listening socket to watch for readability; -1 when none.
    int listenFd() const { return listen_; }
    // Called for each valid request, on the thread that calls serviceRequests().
    // The default logs a line.
    void setShowGridHandler(std::function<void()> handler) { handler_ = std::move(handler); }
    // Accepts the connections waiting on listenFd() and reads each request,
    // waiting at most a fraction of a second in all. Call when readable.
    void serviceRequests();

  private:
    State state_ = State::unavailable;
    std::string error_;
    std::filesystem::path socketPath_;
    int lock_ = -1;
    int listen_ = -1;
    std::function<void()> handler_;
};

} // namespace vantorel::sys
