#include "yabai/server.h"

#include "platform/platform_factory.h"
#include "yabai/commands.h"
#include "yabai/io.h"
#include "yabai/protocol.h"
#include "yabai/socket_path.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace vantorel::yabai_server {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A client that sends nothing must not hold a place for long: real clients send their request
// right after connecting.
constexpr auto kRequestTimeout = 1s;
constexpr auto kAnswerTimeout = 2s;
// Past this, a waiting connection makes room for the newcomer (see dropOne), so idle connections
// cannot lock out clients that ask something.
constexpr size_t kMaxClients = 64;
// After an accept error other than running out of descriptors, before trying again.
constexpr auto kAcceptBackoff = 100ms;

// Fixed places in the poll set; the clients follow.
enum PollSlot : size_t { kSignals, kWindowSystem, kListener, kFolderWatch, kFirstClient };

int fail(const std::string& message) {
    writeAll(2, "yabai: " + message + "\n");
    return 1;
}

// Something accepts connections at `path`. A listener with a full backlog counts too.
bool serverAnswers(const std::string& path) {
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return false;
    const sockaddr_un addr = unixAddress(path);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0)
        return true;
    return errno == EAGAIN || errno == EINPROGRESS;
}

// Serialises the check-unlink-bind of servers starting at once, and our unlink at exit.
class FolderLock {
  public:
    explicit FolderLock(int folderFd) : fd_(folderFd) { flock(fd_, LOCK_EX); }
    ~FolderLock() { flock(fd_, LOCK_UN); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

struct Client {
    Fd fd;
    pid_t peer = 0; // the process that connected
    std::string received;
    Clock::time_point deadline;
    bool done = false;
};

// A framed failure for a connection we close without serving it. One try: a peer that does not
// take a few bytes at once gets nothing, and the server never waits for it.
void turnAway(int fd, const std::string& why) {
    sendAll(fd, encodeResponse(Response{kStatusFailed, {}, "yabai: " + why + "\n"}), Clock::now());
}

class Server {
  public:
    int run();

  private:
    std::optional<std::string> claimSocket();
    void releaseSocket();
    bool watchFolder();
    bool socketIsOurs() const;
    int serve();
    void acceptClients();
    void admit(Fd fd);
    void dropOne(const std::string& why);
    void readFrom(Client& client);
    void answer(Client& client, const Response& response);

    Platform* platform_ = nullptr;
    std::unique_ptr<ServerBackend> backend_;
    SocketLocation location_;
    Fd folder_;
    Fd listener_;
    Fd signals_;
    Fd folderWatch_;
    // Held open so that, out of descriptors, one can be freed to accept and turn away a newcomer.
    Fd spare_;
    std::optional<Clock::time_point> listenerPausedUntil_;
    dev_t socketDev_ = 0;
    ino_t socketIno_ = 0;
    std::vector<Client> clients_;
};

int Server::run() {
    Result<Platform*, std::string> platform = openPlatform();
    if (!platform)
        return fail(platform.error());
    platform_ = platform.value();
    Result<std::unique_ptr<ServerBackend>, std::string> backend = platform_->openServerBackend();
    if (!backend)
        return fail(backend.error());
    backend_ = std::move(backend).value();
    if (std::optional<std::string> why = backend_->notReady())
        return fail(*why);

    Result<SocketLocation, std::string> location = socketLocation();
    if (!location)
        return fail(location.error());
    location_ = std::move(location).value();
    Result<int, std::string> folder = openOwnFolder(location_.folder);
    if (!folder)
        return fail("refusing the socket folder: " + folder.error());
    folder_.reset(folder.value());

    // Signals arrive through the poll loop so that the socket is always removed on the way out.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signals_.reset(signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals_)
        return fail(std::string("signalfd: ") + std::strerror(errno));
    // A dead window system must end us through the error path, not SIGPIPE.
    signal(SIGPIPE, SIG_IGN);

    spare_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Before the socket exists, so no removal can slip in between.
    if (!watchFolder())
        return fail(std::string("cannot watch ") + location_.folder + ": " + std::strerror(errno));
    if (std::optional<std::string> error = claimSocket())
        return fail(*error);
    const int status = serve();
    releaseSocket();
    return status;
}

std::optional<std::string> Server::claimSocket() {
    const std::string& path = location_.path;
    FolderLock lock(folder_.get());
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return path + " exists and is not a socket";
        if (serverAnswers(path))
            return "another server is already running for " + platform_->sessionName();
        // Left behind by a server that died.
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return "cannot remove the stale socket " + path + ": " + std::strerror(errno);
    }

    listener_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener_)
        return std::string("socket: ") + std::strerror(errno);
    const sockaddr_un addr = unixAddress(path);
    // The socket must never exist with wider permissions, not even for a moment.
    const mode_t oldMask = umask(0177);
    const int bound = bind(listener_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    const int bindErrno = errno;
    umask(oldMask);
    if (bound != 0)
        return "cannot bind " + path + ": " + std::strerror(bindErrno);
    if (chmod(path.c_str(), 0600) != 0 || listen(listener_.get(), SOMAXCONN) != 0 ||
        lstat(path.c_str(), &st) != 0) {
        const std::string why = std::strerror(errno);
        unlink(path.c_str());
        return "cannot set up " + path + ": " + why;
    }
    socketDev_ = st.st_dev;
    socketIno_ = st.st_ino;
    return std::nullopt;
}

bool Server::watchFolder() {
    folderWatch_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!folderWatch_)
        return false;
    constexpr uint32_t kChanges =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    // The folder we opened and checked, even if its path has changed since.
    const std::string opened = "/proc/self/fd/" + std::to_string(folder_.get());
    return inotify_add_watch(folderWatch_.get(), opened.c_str(), kChanges) >= 0 ||
           inotify_add_watch(folderWatch_.get(), location_.folder.c_str(),
                             kChanges | IN_DONT_FOLLOW) >= 0;
}

// Clients find us by path: once that no longer leads to our socket, we are unreachable.
bool Server::socketIsOurs() const {
    struct stat st {};
    return lstat(location_.path.c_str(), &st) == 0 && st.st_dev == socketDev_ &&
           st.st_ino == socketIno_;
}

void Server::releaseSocket() {
    FolderLock lock(folder_.get());
    // Only our own socket: a newer server may already have replaced it.
    struct stat st {};
    if (lstat(location_.path.c_str(), &st) == 0 && st.st_dev == socketDev_ &&
        st.st_ino == socketIno_)
        unlink(location_.path.c_str());
    listener_.reset();
}

int Server::serve() {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({signals_.get(), POLLIN, 0});
        fds.push_back({backend_->fd(), POLLIN, 0});
        if (listenerPausedUntil_ && *listenerPausedUntil_ <= Clock::now())
            listenerPausedUntil_.reset();
        fds.push_back({listener_.get(), static_cast<short>(listenerPausedUntil_ ? 0 : POLLIN), 0});
        fds.push_back({folderWatch_.get(), POLLIN, 0});
        std::optional<Clock::time_point> nearest = listenerPausedUntil_;
        for (const Client& client : clients_) {
            fds.push_back({client.fd.get(), POLLIN, 0});
            nearest = std::min(nearest.value_or(client.deadline), client.deadline);
        }
        const int timeout = nearest ? pollTimeout(*nearest) : -1;
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return fail(std::string("poll: ") + std::strerror(errno));

        if (fds[kSignals].revents & POLLIN)
            return 0;
        if (fds[kFolderWatch].revents) {
            char events[4096];
            while (read(folderWatch_.get(), events, sizeof(events)) > 0) {
            }
            // Exiting lets the supervisor start a server that clients can reach; staying would
            // leave one nobody can reach, beside any new one.
            if (!socketIsOurs())
                return fail("the socket " + location_.path +
                            " was removed or replaced; exiting so that a new server can take "
                            "its place");
        }
        if (std::optional<std::string> lost = backend_->drain())
            return fail(*lost);

        for (size_t i = 0; i < clients_.size(); ++i)
            if (fds[kFirstClient + i].revents)
                readFrom(clients_[i]);
        const Clock::time_point now = Clock::now();
        std::erase_if(clients_, [now](const Client& cl) {
            if (!cl.done && cl.deadline <= now)
                turnAway(cl.fd.get(), "no complete request within " +
                                          std::to_string(kRequestTimeout.count()) + " s");
            return cl.done || cl.deadline <= now;
        });
        if (std::optional<std::string> lost = backend_->drain())
            return fail(*lost);

        if (fds[kListener].revents & POLLIN)
            acceptClients();
    }
}

void Server::acceptClients() {
    for (;;) {
        Fd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (fd) {
            admit(std::move(fd));
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE) {
            // Out of descriptors, the listener stays readable: a waiting client must go, or the
            // loop would spin. One of those we hold (see dropOne); else the newcomer, accepted
            // on the spare descriptor.
            if (!clients_.empty()) {
                dropOne("the server is out of file descriptors");
                continue;
            }
            if (spare_) {
                spare_.reset();
                Fd newcomer(
                    accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                const int acceptErrno = errno;
                if (newcomer)
                    turnAway(newcomer.get(), "the server is out of file descriptors");
                const bool turnedAway = static_cast<bool>(newcomer);
                newcomer.reset();
                spare_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
                if (turnedAway && spare_)
                    continue;
                if (!turnedAway && (acceptErrno == EAGAIN || acceptErrno == EWOULDBLOCK))
                    return;
                errno = turnedAway ? EMFILE : acceptErrno;
            }
        }
        // Anything else (no memory, or no spare descriptor): leave the listener alone a while.
        writeAll(2, std::string("yabai: accept: ") + std::strerror(errno) + "\n");
        listenerPausedUntil_ = Clock::now() + kAcceptBackoff;
        return;
    }
}

void Server::admit(Fd fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer) ||
        peer.uid != geteuid()) {
        writeAll(2, "yabai: refused a connection from another user\n");
        return;
    }
    Client client{std::move(fd), peer.pid, {}, Clock::now() + kRequestTimeout};
    // Real clients have sent their request by now: serve it at once, before it can be crowded out.
    readFrom(client);
    if (client.done)
        return;
    if (clients_.size() >= kMaxClients)
        dropOne("too many connections are waiting");
    clients_.push_back(std::move(client));
}

// Makes room: the process holding the most waiting connections loses the one it opened first, so
// a client that hoards connections cannot crowd out those that open one and ask.
void Server::dropOne(const std::string& why) {
    std::unordered_map<pid_t, size_t> held;
    size_t most = 0;
    for (const Client& client : clients_)
        most = std::max(most, ++held[client.peer]);
    const auto victim = std::find_if(clients_.begin(), clients_.end(), [&](const Client& client) {
        return held[client.peer] == most;
    });
    turnAway(victim->fd.get(),
             why + "; dropped this connection, which sent no complete request in time");
    clients_.erase(victim);
}

void Server::readFrom(Client& client) {
    // One byte past the largest request is enough to see that a request is too long.
    char buf[kRequestHeaderBytes + kMaxRequestBytes + 1];
    const size_t room = sizeof(buf) - std::min(client.received.size(), sizeof(buf));
    const ssize_t n = recv(client.fd.get(), buf, std::max<size_t>(room, 1), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        // It ended its side before a whole request; it may still be reading.
        turnAway(client.fd.get(), "bad request: the connection ended before a complete request");
        client.done = true;
        return;
    }
    client.received.append(buf, static_cast<size_t>(n));

    const DecodedRequest request = decodeRequest(client.received);
    if (request.state == Decode::incomplete)
        return;
    if (request.state == Decode::invalid) {
        answer(client, Response{kStatusFailed, {}, "yabai: bad request: " + request.error + "\n"});
        return;
    }
    const Result<Command, std::string> command = parseCommand(request.arguments);
    if (!command) {
        answer(client, Response{kStatusFailed, {}, "yabai: " + command.error() + "\n"});
        return;
    }
    answer(client, runCommand(*backend_, command.value()));
}

void Server::answer(Client& client, const Response& response) {
    sendAll(client.fd.get(), encodeResponse(response), Clock::now() + kAnswerTimeout);
    client.done = true;
}

} // namespace

int runServer() {
    Server server;
    return server.run();
}

} // namespace vantorel::yabai_server
