#pragma once
// A small client of sway's IPC socket ($SWAYSOCK, the i3 protocol): a 14-byte
// header ("i3-ipc", payload length, message type, both 32-bit in native byte
// order) and a JSON payload. Every exchange is bounded in time and in size,
// and every failure is a typed value: nothing here throws or crashes on what
// the other end sends.

#include "common/fd.h"
#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::sway {

enum class MessageType : uint32_t {
    runCommand = 0,
    getWorkspaces = 1,
    subscribe = 2,
    getOutputs = 3,
    getTree = 4,
    getMarks = 5,
    getBarConfig = 6,
    getVersion = 7,
    getBindingModes = 8,
    getConfig = 9,
    sendTick = 10,
    getBindingState = 12,
    getInputs = 100,
    getSeats = 101,
};

// Event types carry this bit; the rest is the event's number.
inline constexpr uint32_t kEventBit = 0x80000000u;

// The events' numbers, without kEventBit.
enum class EventType : uint32_t {
    workspace = 0,
    output = 1,
    mode = 2,
    window = 3,
    barconfigUpdate = 4,
    binding = 5,
    shutdown = 6,
    tick = 7,
    barStateUpdate = 0x14,
    input = 0x15,
};

// The name SUBSCRIBE takes for the event ("barconfig_update"...).
std::string_view eventName(EventType type);

struct IpcError {
    enum class Kind {
        noSocket,        // $SWAYSOCK unset, or no socket at that path
        refused,         // a socket path nobody listens on, or permission denied
        timedOut,        // no complete answer within the time limit
        oversized,       // a payload larger than the limit
        malformedHeader, // not "i3-ipc", or an answer of another type than asked
        malformedJson,   // a payload that is no JSON
        closed,          // the other end hung up mid-exchange
        io,              // any other socket error
    };
    Kind kind;
    std::string detail; // for logs: the path, errno text or what was wrong

    bool operator==(const IpcError&) const = default;
};

// A payload read as JSON, keeping the bytes of strings that are not UTF-8:
// sway passes a client's title through as the client set it, and one such
// title must not cost the rest of the answer. Nothing when it is no JSON.
std::optional<nlohmann::json> parseKeepingBytes(std::string_view payload);

// The case name, as errors print.
std::string_view kindName(IpcError::Kind kind);
std::string printed(const IpcError& error);

struct IpcLimits {
    std::chrono::milliseconds timeout{2000}; // per request, connect included
    uint32_t maxPayload = 32u << 20;         // a tree of thousands of windows fits
};

inline constexpr size_t kHeaderSize = 14;

// The header for a message of `type` with `length` payload bytes.
std::string encodeHeader(uint32_t type, uint32_t length);

// One request connection. Requests run one at a time; not thread-safe.
class IpcConnection {
  public:
    static Result<IpcConnection, IpcError> connect(const std::string& path, IpcLimits limits = {});
    // The socket $SWAYSOCK names.
    static Result<IpcConnection, IpcError> connectFromEnvironment(IpcLimits limits = {});

    // Sends one message and reads its answer, within `timeout` (by default the
    // limits'). After a time-out or a malformed answer the connection is out
    // of step: it is closed and every later request fails with `closed`.
    Result<nlohmann::json, IpcError>
    request(MessageType type, std::string_view payload = {},
            std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // RUN_COMMAND: an array of {"success", "error"}, one per command (see commandOutcomes).
    Result<nlohmann::json, IpcError> command(std::string_view commands) {
        return request(MessageType::runCommand, commands);
    }

    bool open() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    const IpcLimits& limits() const { return limits_; }

  private:
    friend class IpcEventStream;
    IpcConnection(Fd fd, IpcLimits limits) : fd_(std::move(fd)), limits_(limits) {}
    Fd fd_;
    IpcLimits limits_;
};

// One command's outcome in a RUN_COMMAND answer.
struct CommandOutcome {
    bool success = false; // "success" is true
    std::string error;    // sway's "error" text; empty when it gives none
    bool operator==(const CommandOutcome&) const = default;
};

// A RUN_COMMAND answer read, one outcome per command in the order sent;
// nothing when it is not a non-empty array of objects.
std::optional<std::vector<CommandOutcome>> commandOutcomes(const nlohmann::json& answer);

struct IpcEvent {
    uint32_t type = 0; // without kEventBit: an EventType's number
    nlohmann::json payload;

    bool is(EventType t) const { return type == static_cast<uint32_t>(t); }
};

// A connection of its own that receives events after SUBSCRIBE. Its fd is
// for an event loop: when it turns readable, readAvailable() takes what came
// without blocking and keeps a partial message for the next call.
class IpcEventStream {
  public:
    // Connects, subscribes to `events` (names such as "binding", "window") and
    // waits for sway's acknowledgement within the limits.
    static Result<IpcEventStream, IpcError> subscribe(const std::string& path,
                                                      const std::vector<std::string>& events,
                                                      IpcLimits limits = {});
    // The same, the events named by their types.
    static Result<IpcEventStream, IpcError> subscribe(const std::string& path,
                                                      std::initializer_list<EventType> events,
                                                      IpcLimits limits = {});
    // Wraps a connected socket whose subscription is already acknowledged (or
    // a test's socket pair).
    IpcEventStream(Fd fd, IpcLimits limits) : fd_(std::move(fd)), limits_(limits) {}

    int fd() const { return fd_.get(); }

    // Every complete event that can be read now. An error (the other end
    // closed, a malformed or oversized message) ends the stream: the socket
    // is closed and later calls fail with `closed`.
    Result<std::vector<IpcEvent>, IpcError> readAvailable();
    // Waits up to `timeout` for at least one event (for tests and tools).
    Result<std::vector<IpcEvent>, IpcError> waitForEvents(std::chrono::milliseconds timeout);

  private:
    Fd fd_;
    IpcLimits limits_;
    std::string buffer_;
};

} // namespace vantorel::sway
