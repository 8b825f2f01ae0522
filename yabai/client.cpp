#include "yabai/client.h"

#include "platform/linux/single_instance.h"
#include "yabai/io.h"
#include "yabai/protocol.h"
#include "yabai/socket_path.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::yabai_server {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Far above any real answer time (a move waits at most a second); only a wedged server hits it.
constexpr timeval kSocketTimeout{10, 0};

// This program as a command to paste: installed, it lives in libexec/vantorel,
// which is not on the PATH. Quoted when the path holds anything a shell reads.
std::string thisProgram() {
    std::error_code ec;
    const std::string path = std::filesystem::canonical("/proc/self/exe", ec).string();
    if (ec || path.empty())
        return "yabai";
    if (path.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-") ==
        std::string::npos)
        return path;
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The way out, unless vantorel already runs for this screen: it starts its
// own server, and telling its user to start it is no help.
int failedToConnect(const SocketLocation& at, const std::string& why) {
    const std::string hint =
        sys::instanceRunning(sys::instanceFolder(), at.session)
            ? ""
            : " (start one with `" + thisProgram() + "` with no arguments, or start vantorel)";
    writeAll(2, "yabai-msg: failed to connect to the yabai server at " + at.path + ": " + why +
                    hint + "\n");
    return kExitFailed;
}

int usageError(const std::string& why) {
    writeAll(2, "yabai: " + why + "\n(`yabai --help` shows the usage)\n");
    return kExitUsage;
}

} // namespace

int runClient(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        writeAll(1, usageText());
        return 0;
    }
    // Bad command lines never reach the server.
    if (Result<Command, std::string> command = parseCommand(args); !command)
        return usageError(command.error());
    Result<std::string, std::string> request = encodeRequest(args);
    if (!request)
        return usageError(request.error());

    Result<SocketLocation, std::string> location = socketLocation();
    if (!location) {
        writeAll(2, "yabai-msg: failed to connect: " + location.error() + "\n");
        return kExitFailed;
    }
    const std::string& path = location->path;
    if (Status<std::string> folder = checkFolder(location->folder); !folder)
        return failedToConnect(location.value(), folder.error());

    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return failedToConnect(location.value(), std::strerror(errno));
    const sockaddr_un addr = unixAddress(path);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return failedToConnect(location.value(), std::strerror(errno));
    if (peerUid(fd.get()) != static_cast<long long>(geteuid()))
        return failedToConnect(location.value(), "the server runs as another user");
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &kSocketTimeout, sizeof(kSocketTimeout));
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &kSocketTimeout, sizeof(kSocketTimeout));

    // A server that turns us away answers first and then closes, which can fail the send: the
    // answer is still there to read.
    const bool sent =
        sendAll(fd.get(), request.value(),
                std::chrono::steady_clock::now() + std::chrono::seconds(kSocketTimeout.tv_sec));
    const int sendErrno = errno;
    if (!sent && sendErrno != EPIPE && sendErrno != ECONNRESET) {
        writeAll(2, "yabai-msg: could not send the request to the server at " + path + ": " +
                        std::strerror(sendErrno) + "\n");
        return kExitFailed;
    }

    std::string received;
    char buf[16384];
    for (;;) {
        const ssize_t n = recv(fd.get(), buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string why =
                !sent    ? std::string("could not send the request: ") + std::strerror(sendErrno)
                : n == 0 ? std::string("the server closed the connection without answering")
                : errno == EAGAIN || errno == EWOULDBLOCK
                    ? "no answer within " + std::to_string(kSocketTimeout.tv_sec) + " s"
                    : std::string(std::strerror(errno));
            writeAll(2, "yabai-msg: no answer from the server at " + path + ": " + why + "\n");
            return kExitFailed;
        }
        received.append(buf, static_cast<size_t>(n));
        const DecodedResponse answer = decodeResponse(received);
        if (answer.state == Decode::incomplete)
            continue;
        if (answer.state == Decode::invalid) {
            writeAll(2, "yabai-msg: bad answer from the server: " + answer.error + "\n");
            return kExitFailed;
        }
        writeAll(1, answer.response.out);
        writeAll(2, answer.response.err);
        return answer.response.status == kStatusOK ? 0 : kExitFailed;
    }
}

} // namespace vantorel::yabai_server
