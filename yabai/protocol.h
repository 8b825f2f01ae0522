#pragma once
// What `yabai` clients and its server say to each other, and the command line
// both of them accept. Pure: no I/O, no X, so it is tested on its own.
//
// Request:  u32 length (little-endian), then `length` bytes: the arguments,
//           each followed by a NUL. 1 <= length <= kMaxRequestBytes.
// Response: u8 status (0 = success), u32 stdout length, u32 stderr length,
//           then the stdout text and the stderr text.
// One request and one response per connection.

#include "common/result.h"
#include "common/text_escape.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace vantorel::yabai_server {

inline constexpr size_t kMaxRequestBytes = 4096;
inline constexpr size_t kMaxArguments = 16;
// A generous bound for the answer texts so a broken server cannot make a client allocate without
// limit.
inline constexpr size_t kMaxResponseText = size_t{1} << 20;
inline constexpr size_t kRequestHeaderBytes = 4;
inline constexpr size_t kResponseHeaderBytes = 9;

inline constexpr uint8_t kStatusOK = 0;
inline constexpr uint8_t kStatusFailed = 1;

// Clients find the server in runtimeFolder() (common/runtime_folder.h).
// One server per session: on X11 per screen (key "12.0"), as the screens of a
// display have desktops of their own.
std::string socketFileName(const std::string& sessionKey);

// `-m query --spaces`
struct QuerySpaces {
    bool operator==(const QuerySpaces&) const = default;
};

// `-m window WID --space INDEX`; INDEX is the 1-based desktop index, range checked by the server
// against the desktops that exist.
struct MoveWindow {
    uint32_t window = 0;
    uint32_t spaceIndex = 0;
    bool operator==(const MoveWindow&) const = default;
};

// `-m space INDEX --focus`: shows that desktop (1-based index, range checked by the server).
struct FocusSpace {
    uint32_t spaceIndex = 0;
    bool operator==(const FocusSpace&) const = default;
};

// `-m window WID --focus`: gives that window the focus, on its own desktop.
struct FocusWindow {
    uint32_t window = 0;
    bool operator==(const FocusWindow&) const = default;
};

using Command = std::variant<QuerySpaces, MoveWindow, FocusSpace, FocusWindow>;

// The arguments after the program name. The error is a one-line reason that names the argument
// at fault (by position, counting from 1 after the program name) and quotes it with
// quoteForMessage() (common/text_escape.h).
Result<Command, std::string> parseCommand(const std::vector<std::string>& args);

// The usage text, ending with a newline.
std::string usageText();

enum class Decode { incomplete, complete, invalid };

// The framed request. Fails when the arguments would exceed the bounds above or one of them
// holds a NUL.
Result<std::string, std::string> encodeRequest(const std::vector<std::string>& args);

struct DecodedRequest {
    Decode state = Decode::incomplete;
    std::vector<std::string> arguments; // when complete
    std::string error;                  // when invalid
};

// What the bytes received so far make of a request. Invalid as soon as the header announces
// a length out of bounds, so a server need not read the rest; bytes past the announced length are
// invalid too.
DecodedRequest decodeRequest(std::string_view received);

struct Response {
    uint8_t status = kStatusOK;
    std::string out;
    std::string err;
    bool operator==(const Response&) const = default;
};

std::string encodeResponse(const Response& response);

struct DecodedResponse {
    Decode state = Decode::incomplete;
    Response response; // when complete
    std::string error; // when invalid
};

DecodedResponse decodeResponse(std::string_view received);

} // namespace vantorel::yabai_server
