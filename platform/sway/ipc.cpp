/*
 * Speaks sway's i3-ipc protocol over a Unix socket: a header with magic, length and type, then a
 * JSON payload. IpcConnection sends a request and waits for the answer under one deadline.
 * IpcEventStream takes the socket over from such a connection once subscribed, gathers bytes in a
 * buffer without blocking and cuts complete messages out of it. Received payloads pass through
 * parseKeepingBytes(), which carries bytes that are not UTF-8 through the JSON parser. Errors
 * while a message is sent, received or decoded close the socket, because the two ends may no
 * longer agree where a message begins.
 */
#include "platform/sway/ipc.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantorel::sway {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kMagic = "i3-ipc";

IpcError fail(IpcError::Kind kind, std::string detail) {
    return IpcError{kind, std::move(detail)};
}

std::string errnoText(int err) {
    return std::strerror(err);
}

// Rounds up: with 0.3 ms left poll() waits 1 ms, where rounding down would pass 0 and time out
// early. A deadline already past gives 0, since poll() takes a negative value as "wait for ever".
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passes.
std::optional<IpcError> waitReady(int fd, short events, Clock::time_point deadline) {
    // A signal can end poll() early with EINTR. The deadline is a fixed point in time, so the next
    // turn waits only for what is left of it.
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, msLeft(deadline));
        if (n > 0)
            return std::nullopt; // readable, writable, or hung up: the read/write says which
        if (n == 0)
            return fail(IpcError::Kind::timedOut, "no answer in time");
        if (errno != EINTR)
            return fail(IpcError::Kind::io, errnoText(errno));
    }
}

std::optional<IpcError> sendAll(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE and not as a SIGPIPE, which by default
        // ends the process. MSG_DONTWAIT leaves the waiting to waitReady(), which knows the
        // deadline.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // A stream socket may accept only part of the data; the rest goes out on the next
            // turn.
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (auto err = waitReady(fd, POLLOUT, deadline))
                return err;
            continue;
        }
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET))
            return fail(IpcError::Kind::closed, errnoText(errno));
        return fail(IpcError::Kind::io, n < 0 ? errnoText(errno) : "sent nothing");
    }
    return std::nullopt;
}

std::optional<IpcError> receiveExactly(int fd, char* out, size_t size, Clock::time_point deadline) {
    // With a size of 0 nothing is read. An empty payload needs this, because recv() would return 0
    // for it, the same as for a closed socket.
    while (size > 0) {
        const ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
        if (n > 0) {
            // The bytes may come in pieces of any size, so the position and the rest are carried
            // from turn to turn.
            out += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return fail(IpcError::Kind::closed, "the other end closed the socket");
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (auto err = waitReady(fd, POLLIN, deadline))
                return err;
            continue;
        }
        if (errno == ECONNRESET)
            return fail(IpcError::Kind::closed, errnoText(errno));
        return fail(IpcError::Kind::io, errnoText(errno));
    }
    return std::nullopt;
}

struct Header {
    uint32_t length;
    uint32_t type;
};

std::optional<Header> decodeHeader(const char* bytes) {
    // The caller must provide a whole header; its length is not checked here.
    if (std::string_view(bytes, kMagic.size()) != kMagic)
        return std::nullopt;
    Header h;
    // Copied with memcpy because a header in the middle of a buffer need not be aligned for a
    // uint32_t. Both numbers are in the byte order of the machine, as the protocol has them.
    std::memcpy(&h.length, bytes + 6, 4);
    std::memcpy(&h.type, bytes + 10, 4);
    return h;
}

Result<nlohmann::json, IpcError> parsePayload(std::string_view payload) {
    std::optional<nlohmann::json> j = parseKeepingBytes(payload);
    if (!j)
        return Failed{fail(IpcError::Kind::malformedJson,
                           "payload of " + std::to_string(payload.size()) + " bytes is no JSON")};
    return std::move(*j);
}

Result<Fd, IpcError> connectSocket(const std::string& path, Clock::time_point deadline) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty())
        return Failed{fail(IpcError::Kind::noSocket, "no socket path")};
    // The equal case is refused too, to leave room for the closing NUL: where sun_path has 108
    // bytes, the longest path is 107. The NUL itself comes from the zeroed struct.
    if (path.size() >= sizeof addr.sun_path)
        return Failed{fail(IpcError::Kind::noSocket, "socket path too long: " + path)};
    std::memcpy(addr.sun_path, path.data(), path.size());

    // Non-blocking, so that connect() cannot hold the caller beyond the deadline.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return Failed{fail(IpcError::Kind::io, errnoText(errno))};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    // Kept at once, because the calls that build the messages below may change errno.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
        return Failed{fail(IpcError::Kind::noSocket, path + ": " + errnoText(err))};
    if (err == ECONNREFUSED || err == EACCES || err == EPERM || err == ENOTSOCK)
        return Failed{fail(IpcError::Kind::refused, path + ": " + errnoText(err))};
    if (err != EINPROGRESS && err != EAGAIN)
        return Failed{fail(IpcError::Kind::io, path + ": " + errnoText(err))};
    // A full backlog: wait for the server to accept, within the bound.
    if (auto e = waitReady(fd.get(), POLLOUT, deadline))
        return Failed{*e};
    int soErr = 0;
    socklen_t len = sizeof soErr;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soErr, &len);
    if (soErr != 0)
        return Failed{fail(IpcError::Kind::refused, path + ": " + errnoText(soErr))};
    return fd;
}

// The JSON parser takes UTF-8 only. Before parsing, each byte that starts no
// valid UTF-8 sequence becomes one of the last 128 code points of plane 16
// (U+10FF80 + byte - 0x80), and any of those code points or kEscape that the
// text really holds is marked by a kEscape before it; afterwards, strings are
// mapped back. So every byte comes back as it was sent.
constexpr char32_t kEscape = 0x10FF7F;
// The byte 0xE9 on its own becomes U+10FFE9, and 0xFF becomes U+10FFFF, the last code point there
// is.
constexpr char32_t kFirstByteCode = 0x10FF80;

// The length of the valid UTF-8 sequence at `p`; 0 when none starts there.
size_t utf8Length(const unsigned char* p, size_t n) {
    // Reads the first byte without a check, so n must be at least 1.
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    // The index is compared with n first, so a sequence cut off by the end of the text counts as
    // invalid and nothing past the end is read.
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    // 0xC0 and 0xC1 are left out: they could only start overlong forms of ASCII characters.
    if (b >= 0xC2 && b <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
        // would be a surrogate. Neither is valid UTF-8.
        const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // lie beyond U+10FFFF.
        const unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

char32_t decodedUtf8(const unsigned char* p, size_t length) {
    // Expects a length that utf8Length() returned and checks nothing itself. C3 A9 gives (3 << 6)
    // | 0x29 = U+00E9.
    switch (length) {
    case 2:
        return (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
    case 3:
        return (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
    case 4:
        return (char32_t{p[0] & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) |
               (char32_t{p[2] & 0x3Fu} << 6) | (p[3] & 0x3Fu);
    default:
        return p[0];
    }
}

void appendUtf8(std::string& out, char32_t c) { // only for plane 16 here
    // Writes the four-byte form whatever the value is: U+10FF80 becomes F4 8F BE 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

bool isOurs(char32_t c) {
    // The range has 129 code points: the escape and one for each byte from 0x80 to 0xFF.
    return c >= kEscape && c <= 0x10FFFF;
}

// Nothing when `text` is valid UTF-8 holding none of our code points.
std::optional<std::string> bytesAsCodePoints(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::optional<std::string> out;
    size_t copied = 0; // text before this is in *out already
    for (size_t i = 0; i < n;) {
        // ASCII stands for itself and needs no decoding.
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t length = utf8Length(p + i, n - i);
        const char32_t c = length ? decodedUtf8(p + i, length) : 0;
        if (length && !isOurs(c)) {
            i += length;
            continue;
        }
        // Created at the first change, so a text that needs none is not copied. The reserved size
        // is only a start: a replaced byte grows from one to four.
        if (!out)
            out.emplace().reserve(n + n / 8);
        // Takes over the unchanged run since the last change in one piece.
        out->append(text.substr(copied, i - copied));
        // A code point of ours that the text really holds: the escape goes in front and the
        // character follows unchanged, so the way back can tell it from a replaced byte.
        if (length) {
            appendUtf8(*out, kEscape);
            out->append(text.substr(i, length));
            i += length;
        } else {
            appendUtf8(*out, kFirstByteCode + (p[i] - 0x80));
            ++i;
        }
        copied = i;
    }
    // The run after the last change still has to be added.
    if (out)
        out->append(text.substr(copied));
    return out;
}

// The inverse of bytesAsCodePoints, on one string.
std::string codePointsAsBytes(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        // A byte that starts no valid sequence counts as length 1, so the loop moves on whatever
        // the text holds.
        const size_t length = p[i] < 0x80 ? 1 : std::max<size_t>(1, utf8Length(p + i, n - i));
        const char32_t c = length == 4 ? decodedUtf8(p + i, 4) : 0;
        // The character after an escape is copied without looking at its value; that is how a real
        // U+10FF80 stays itself and does not turn into the byte 0x80. An escape with nothing after
        // it fails the second test and is copied by the last branch.
        if (c == kEscape && i + 4 < n) {
            const size_t next = std::max<size_t>(1, utf8Length(p + i + 4, n - i - 4));
            out.append(text, i + 4, next);
            i += 4 + next;
        } else if (length == 4 && c >= kFirstByteCode) {
            // Undoes the mapping: U+10FFE9 lies 0x69 above the first code, which gives the byte
            // 0xE9.
            out += static_cast<char>(0x80 + (c - kFirstByteCode));
            i += 4;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

// A quick test that may say yes too often: other code points from U+10F000 up begin with the same
// two bytes. codePointsAsBytes() copies those unchanged, so a false yes costs only time.
bool holdsOurs(const std::string& text) {
    // Every code point of ours is encoded F4 8F BD..BF xx.
    return text.find("\xF4\x8F") != std::string::npos;
}

// Maps every string and key below `root` back to its bytes. Iterative: a
// hostile answer may nest deeply.
void restoreBytes(nlohmann::json& root) {
    std::vector<nlohmann::json*> stack{&root};
    while (!stack.empty()) {
        nlohmann::json* j = stack.back();
        stack.pop_back();
        if (j->is_string()) {
            std::string& s = j->get_ref<std::string&>();
            if (holdsOurs(s))
                s = codePointsAsBytes(s);
        } else if (j->is_array()) {
            for (nlohmann::json& child : *j)
                stack.push_back(&child);
        } else if (j->is_object()) {
            // The keys are collected first, because erasing and inserting while walking the object
            // could invalidate the iterator.
            std::vector<std::string> renamed;
            for (auto it = j->begin(); it != j->end(); ++it)
                if (holdsOurs(it.key()))
                    renamed.push_back(it.key());
            for (const std::string& key : renamed) {
                // The value is moved out before its old key is erased, or it would be destroyed
                // with it.
                nlohmann::json value = std::move((*j)[key]);
                j->erase(key);
                (*j)[codePointsAsBytes(key)] = std::move(value);
            }
            // The children are pushed after the renaming, since that gives some values a new place
            // and would leave earlier pointers dangling.
            for (auto it = j->begin(); it != j->end(); ++it)
                stack.push_back(&it.value());
        }
    }
}
} // namespace

std::optional<nlohmann::json> parseKeepingBytes(std::string_view payload) {
    const std::optional<std::string> mapped = bytesAsCodePoints(payload);
    // With exceptions off, text that is no JSON gives a discarded value, which becomes an empty
    // result below.
    nlohmann::json j = nlohmann::json::parse(mapped ? std::string_view(*mapped) : payload, nullptr,
                                             /*allow_exceptions=*/false);
    if (j.is_discarded())
        return std::nullopt;
    // Text that went to the parser unchanged has nothing to map back, so the walk over the tree is
    // left out.
    if (mapped)
        restoreBytes(j);
    return j;
}

std::string_view eventName(EventType type) {
    switch (type) {
    case EventType::workspace:
        return "workspace";
    case EventType::output:
        return "output";
    case EventType::mode:
        return "mode";
    case EventType::window:
        return "window";
    case EventType::barconfigUpdate:
        return "barconfig_update";
    case EventType::binding:
        return "binding";
    case EventType::shutdown:
        return "shutdown";
    case EventType::tick:
        return "tick";
    case EventType::barStateUpdate:
        return "bar_state_update";
    case EventType::input:
        return "input";
    }
    // Reached by a value that none of the cases names. Without a default label, a compiler can
    // warn about an enumerator that was left out.
    return {};
}

std::optional<std::vector<CommandOutcome>> commandOutcomes(const nlohmann::json& answer) {
    if (!answer.is_array() || answer.empty())
        return std::nullopt;
    std::vector<CommandOutcome> outcomes;
    outcomes.reserve(answer.size());
    for (const nlohmann::json& result : answer) {
        // One element of the wrong kind voids the whole answer. Skipping it would shift the
        // outcomes after it, and lookThroughCriteria() reads them by position.
        if (!result.is_object())
            return std::nullopt;
        CommandOutcome outcome;
        const auto success = result.find("success");
        // A missing or non-boolean "success" counts as failure. The type test has to come before
        // get<bool>(), which throws on other types.
        outcome.success = success != result.end() && success->is_boolean() && success->get<bool>();
        const auto error = result.find("error");
        if (error != result.end() && error->is_string())
            outcome.error = error->get<std::string>();
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::string_view kindName(IpcError::Kind kind) {
    switch (kind) {
    case IpcError::Kind::noSocket:
        return "noSocket";
    case IpcError::Kind::refused:
        return "refused";
    case IpcError::Kind::timedOut:
        return "timedOut";
    case IpcError::Kind::oversized:
        return "oversized";
    case IpcError::Kind::malformedHeader:
        return "malformedHeader";
    case IpcError::Kind::malformedJson:
        return "malformedJson";
    case IpcError::Kind::closed:
        return "closed";
    case IpcError::Kind::io:
        return "io";
    }
    return "io";
}

std::string printed(const IpcError& error) {
    // For example: noSocket(SWAYSOCK is not set).
    return std::string(kindName(error.kind)) + "(" + error.detail + ")";
}

std::string encodeHeader(uint32_t type, uint32_t length) {
    std::string h(kMagic);
    // Adds room after the six bytes of magic for the length at 6 and the type at 10, where
    // decodeHeader() reads them.
    h.resize(kHeaderSize);
    std::memcpy(h.data() + 6, &length, 4);
    std::memcpy(h.data() + 10, &type, 4);
    return h;
}

Result<IpcConnection, IpcError> IpcConnection::connect(const std::string& path, IpcLimits limits) {
    auto fd = connectSocket(path, Clock::now() + limits.timeout);
    if (!fd)
        return Failed{fd.error()};
    return IpcConnection(std::move(fd.value()), limits);
}

Result<IpcConnection, IpcError> IpcConnection::connectFromEnvironment(IpcLimits limits) {
    const char* path = std::getenv("SWAYSOCK");
    // A variable that is set but empty is treated like one that is not set.
    if (!path || !*path)
        return Failed{fail(IpcError::Kind::noSocket, "SWAYSOCK is not set")};
    return connect(path, limits);
}

Result<nlohmann::json, IpcError>
IpcConnection::request(MessageType type, std::string_view payload,
                       std::optional<std::chrono::milliseconds> timeout) {
    // Once a request has failed through `broken`, later ones end here; the object does not connect
    // again by itself.
    if (!fd_)
        return Failed{fail(IpcError::Kind::closed, "the connection was closed after an error")};
    // Checked before anything is sent, so this refusal leaves the connection usable.
    if (payload.size() > limits_.maxPayload)
        return Failed{fail(IpcError::Kind::oversized, "request too large")};
    // One deadline covers the sending and all the receiving, so events that arrive in between do
    // not extend the wait.
    const auto deadline = Clock::now() + timeout.value_or(limits_.timeout);
    const auto wanted = static_cast<uint32_t>(type);

    auto broken = [this](IpcError e) -> Result<nlohmann::json, IpcError> {
        fd_.reset(); // out of step with the server: nothing later can be trusted
        return Failed{std::move(e)};
    };
    std::string message = encodeHeader(wanted, static_cast<uint32_t>(payload.size()));
    message.append(payload);
    if (auto err = sendAll(fd_.get(), message, deadline))
        return broken(std::move(*err));

    for (;;) {
        char raw[kHeaderSize];
        if (auto err = receiveExactly(fd_.get(), raw, sizeof raw, deadline))
            return broken(std::move(*err));
        const std::optional<Header> header = decodeHeader(raw);
        if (!header)
            return broken(fail(IpcError::Kind::malformedHeader, "no i3-ipc magic"));
        // Checked before the body is allocated: the length is a 32-bit number from the other end
        // and could ask for almost 4 GB.
        if (header->length > limits_.maxPayload)
            return broken(fail(IpcError::Kind::oversized,
                               "answer of " + std::to_string(header->length) + " bytes"));
        std::string body(header->length, '\0');
        if (auto err = receiveExactly(fd_.get(), body.data(), body.size(), deadline))
            return broken(std::move(*err));
        // The body has been read by now even though it is dropped; otherwise the next header would
        // be looked for in the middle of this message.
        if (header->type & kEventBit)
            continue; // an event on a subscribed connection: not our answer
        if (header->type != wanted)
            return broken(fail(IpcError::Kind::malformedHeader,
                               "answer of type " + std::to_string(header->type) +
                                   " to a request of type " + std::to_string(wanted)));
        auto json = parsePayload(body);
        if (!json)
            return broken(json.error());
        return json;
    }
}

Result<IpcEventStream, IpcError> IpcEventStream::subscribe(const std::string& path,
                                                           const std::vector<std::string>& events,
                                                           IpcLimits limits) {
    auto conn = IpcConnection::connect(path, limits);
    if (!conn)
        return Failed{conn.error()};
    auto ack = conn->request(MessageType::subscribe, nlohmann::json(events).dump());
    if (!ack)
        return Failed{ack.error()};
    const nlohmann::json& reply = ack.value();
    // The type test comes first because value() throws when the reply is not an object.
    if (!reply.is_object() || !reply.value("success", false))
        return Failed{
            // By default dump() throws on strings that are not UTF-8, and parseKeepingBytes() may
            // have put such bytes back; the replace handler writes a substitute character for
            // them.
            fail(IpcError::Kind::malformedJson,
                 "subscription refused: " +
                     reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))};
    // The stream takes the socket over from the request connection.
    return IpcEventStream(std::move(conn.value().fd_), limits);
}

Result<IpcEventStream, IpcError> IpcEventStream::subscribe(const std::string& path,
                                                           std::initializer_list<EventType> events,
                                                           IpcLimits limits) {
    std::vector<std::string> names;
    names.reserve(events.size());
    for (EventType type : events)
        names.emplace_back(eventName(type));
    return subscribe(path, names, limits);
}

Result<std::vector<IpcEvent>, IpcError> IpcEventStream::readAvailable() {
    using R = Result<std::vector<IpcEvent>, IpcError>;
    if (!fd_)
        return Failed{fail(IpcError::Kind::closed, "the event stream ended")};
    // Ends the stream for good: half a message left in the buffer will never get its rest, so it
    // goes together with the socket.
    auto end = [this](IpcError e) -> R {
        fd_.reset();
        buffer_.clear();
        return Failed{std::move(e)};
    };
    bool hungUp = false;
    char chunk[64 * 1024];
    // Reads until the socket is empty, the other end closes or the bound is passed. In the last
    // case the rest stays in the socket for a later call, and the buffer is large enough to hold a
    // whole message or a header that is refused.
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            // Bounded: never more than one maximal message plus one chunk.
            if (buffer_.size() > size_t{limits_.maxPayload} + kHeaderSize + sizeof chunk)
                break;
            continue;
        }
        if (n == 0) {
            hungUp = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        return end(fail(IpcError::Kind::io, errnoText(errno)));
    }

    std::vector<IpcEvent> events;
    // Offset of the first byte not yet turned into an event. It never passes the end of the
    // buffer, so the subtractions below cannot wrap.
    size_t at = 0;
    while (buffer_.size() - at >= kHeaderSize) {
        const std::optional<Header> header = decodeHeader(buffer_.data() + at);
        if (!header)
            return end(fail(IpcError::Kind::malformedHeader, "no i3-ipc magic"));
        if (header->length > limits_.maxPayload)
            return end(fail(IpcError::Kind::oversized,
                            "event of " + std::to_string(header->length) + " bytes"));
        // `at` stays on the header of an unfinished message, which is decoded again once more
        // bytes are there.
        if (buffer_.size() - at - kHeaderSize < header->length)
            break; // the rest comes later
        auto json =
            parsePayload(std::string_view(buffer_).substr(at + kHeaderSize, header->length));
        if (!json)
            return end(json.error());
        at += kHeaderSize + header->length;
        // The event bit is taken off, which leaves the plain number of the event.
        events.push_back({header->type & ~kEventBit, std::move(json.value())});
    }
    // Done once for all messages; erasing after each one would move the rest of the buffer every
    // time.
    buffer_.erase(0, at);
    // The buffer can hold only an unfinished message here, so whether it is empty tells a close
    // between messages from one in the middle.
    if (hungUp && events.empty())
        return end(fail(IpcError::Kind::closed, buffer_.empty()
                                                    ? "the other end closed the socket"
                                                    : "the other end closed mid-message"));
    // A hang-up after complete events: hand them out now, report the end next time.
    return events;
}

Result<std::vector<IpcEvent>, IpcError>
IpcEventStream::waitForEvents(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!fd_)
            return Failed{fail(IpcError::Kind::closed, "the event stream ended")};
        // Reads before it waits, so events that are already there are returned even with a timeout
        // of 0.
        auto got = readAvailable();
        // An empty list means that nothing, or only part of a message, has come; the loop then
        // waits on against the same deadline.
        if (!got || !got->empty())
            return got;
        // A time-out is reported but leaves the stream open, so a later call goes on with the
        // bytes already in the buffer.
        if (auto err = waitReady(fd_.get(), POLLIN, deadline))
            return Failed{*err};
    }
}

} // namespace vantorel::sway
