#pragma once
// The process's requests to sway: one IPC connection, opened on first use
// and again after an error broke it, shared by the seams. Thread-safe: one
// request at a time.

#include "platform/sway/ipc.h"
#include "platform/sway/tree.h"

#include <mutex>
#include <optional>
#include <string>

namespace vantorel::sway {

class SwayConnection {
  public:
    // `path` empty: the socket $SWAYSOCK names, read at the first request.
    explicit SwayConnection(std::string path = {}, IpcLimits limits = {})
        : path_(std::move(path)), limits_(limits) {}

    // `timeout`: this request's own limit, where it differs from the limits'.
    Result<nlohmann::json, IpcError>
    request(MessageType type, std::string_view payload = {},
            std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // GET_TREE read into values; nothing when sway does not answer or answers
    // with something that is no tree.
    std::optional<Tree> tree(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    std::optional<std::vector<Workspace>> workspaces();

    // The socket's descriptor while connected (connecting if needed); 0 when
    // sway cannot be reached.
    int descriptor();

    // The connection shared by the seams, on $SWAYSOCK.
    static SwayConnection& shared();

  private:
    Result<IpcConnection*, IpcError> connected(); // with mutex_ held

    std::mutex mutex_;
    std::string path_;
    IpcLimits limits_;
    std::optional<IpcConnection> conn_;
};

} // namespace vantorel::sway
