/*
 * Sends requests over one IPC connection and returns the JSON answer or values read from it.
 * request() and descriptor() lock mutex_ and then call connected(), which reuses an open
 * connection or makes a new one. tree() and workspaces() go through request(), so they must not
 * hold the lock, which is not recursive.
 */
#include "platform/sway/sway_connection.h"

#include <cstdlib>

namespace vantorel::sway {

Result<IpcConnection*, IpcError> SwayConnection::connected() {
    if (conn_ && conn_->open())
        return &*conn_;
    conn_.reset();
    std::string path = path_;
    // A path given to the constructor wins; otherwise the environment is read for each new
    // connection.
    if (path.empty())
        if (const char* env = std::getenv("SWAYSOCK"))
            path = env;
    if (path.empty())
        return Failed{IpcError{IpcError::Kind::noSocket, "SWAYSOCK is not set"}};
    auto c = IpcConnection::connect(path, limits_);
    if (!c)
        return Failed{c.error()};
    conn_.emplace(std::move(c.value()));
    return &*conn_;
}

Result<nlohmann::json, IpcError>
SwayConnection::request(MessageType type, std::string_view payload,
                        std::optional<std::chrono::milliseconds> timeout) {
    std::lock_guard lock(mutex_);
    auto c = connected();
    if (!c)
        return Failed{c.error()};
    auto answer = c.value()->request(type, payload, timeout);
    // A connection sway closed since the last request (sway restarted, or it
    // dropped an idle client): one fresh try, unless a command may have run.
    if (!answer && answer.error().kind == IpcError::Kind::closed &&
        type != MessageType::runCommand) {
        // Without this reset, connected() could hand back the same connection if it still reports
        // itself open. The second answer is final, whatever it is.
        conn_.reset();
        c = connected();
        if (!c)
            return Failed{c.error()};
        answer = c.value()->request(type, payload, timeout);
    }
    return answer;
}

std::optional<Tree> SwayConnection::tree(std::optional<std::chrono::milliseconds> timeout) {
    auto answer = request(MessageType::getTree, {}, timeout);
    if (!answer)
        return std::nullopt;
    return readTree(answer.value());
}

std::optional<std::vector<Workspace>> SwayConnection::workspaces() {
    auto answer = request(MessageType::getWorkspaces);
    if (!answer)
        return std::nullopt;
    return readWorkspaces(answer.value());
}

int SwayConnection::descriptor() {
    std::lock_guard lock(mutex_);
    auto c = connected();
    // The descriptor belongs to the current connection, and a later request may replace that
    // connection.
    return c ? c.value()->fd() : 0;
}

SwayConnection& SwayConnection::shared() {
    static SwayConnection* conn = new SwayConnection(); // never destroyed: used until exit
    return *conn;
}

} // namespace vantorel::sway
