/*
 * Parses the command line and defines the bytes that client and server exchange. A request carries
 * the arguments themselves, each ended by a NUL, behind a length. A response carries a status byte
 * and two lengths, then the two texts. Both decoders take everything received so far and keep no
 * state, so a reader appends what arrives and calls again while the answer is incomplete. Bytes
 * past the announced end make a message invalid, so a connection can't carry a second message
 * right behind the first.
 */
#include "yabai/protocol.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace vantorel::yabai_server {

namespace {

// Plain decimal only: no sign, no spaces, no hex, nothing past 32 bits.
std::optional<uint32_t> parseNumber(const std::string& text) {
    // Ten digits are enough for 4294967295. Larger ten-digit numbers such as 4294967296 pass this
    // test and are refused by from_chars as out of range.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    for (char ch : text)
        if (ch < '0' || ch > '9')
            return std::nullopt;
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Lowest byte first, whatever the machine's own order: 258 goes out as 02 01 00 00. Bits above the
// 32nd are dropped.
void putU32(std::string& out, size_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Reads what putU32 wrote; the caller makes sure that 4 bytes are there. The cast to unsigned char
// keeps a byte such as 0xFF at 255, where a signed char would spread its sign over the higher
// bits.
uint32_t getU32(std::string_view in) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t{static_cast<unsigned char>(in[i])} << (8 * i);
    return value;
}

} // namespace

std::string socketFileName(const std::string& sessionKey) {
    return "yabai-" + sessionKey + ".socket";
}

// Checks from left to right and reports the first problem. Each size test comes before the
// argument it guards is read, and `at` too may only be given a position that exists.
Result<Command, std::string> parseCommand(const std::vector<std::string>& args) {
    // Positions count from 1 after the program name, as a shell user counts them.
    const auto at = [&args](size_t i) {
        return "argument " + std::to_string(i + 1) + " " + quoteForMessage(args[i]);
    };
    const auto unexpected = [&](size_t i, const std::string& after) {
        return Failed{"unexpected " + at(i) + " after " + after};
    };
    if (args.empty())
        return Failed{std::string("missing -m and a command")};
    if (args[0] != "-m")
        return Failed{at(0) + ": expected -m"};
    if (args.size() < 2)
        return Failed{std::string("missing the command after -m (query, window or space)")};
    const std::string& domain = args[1];
    if (domain == "query") {
        if (args.size() < 3)
            return Failed{std::string("query: missing --spaces")};
        if (args[2] != "--spaces")
            return Failed{"query: " + at(2) + " is not --spaces"};
        if (args.size() > 3)
            return unexpected(3, "--spaces");
        return Command{QuerySpaces{}};
    }
    if (domain == "window") {
        if (args.size() < 3)
            return Failed{std::string("window: missing the window id")};
        const std::optional<uint32_t> window = parseNumber(args[2]);
        if (!window || *window == 0)
            return Failed{"window: " + at(2) +
                          " is not a window id (a decimal number from 1 to 4294967295)"};
        if (args.size() < 4)
            return Failed{
                std::string("window: missing --space INDEX or --focus after the window id")};
        if (args[3] == "--focus") {
            if (args.size() > 4)
                return unexpected(4, "--focus");
            return Command{FocusWindow{*window}};
        }
        if (args[3] != "--space")
            return Failed{"window: " + at(3) + " is not --space or --focus"};
        if (args.size() < 5)
            return Failed{std::string("window: missing the space index after --space")};
        // Only the form is checked, so 0 or an index past the last space still parses. How many
        // spaces there are is known only when the command is carried out.
        const std::optional<uint32_t> index = parseNumber(args[4]);
        if (!index)
            return Failed{"window: " + at(4) + " is not a space index (a decimal number)"};
        if (args.size() > 5)
            return unexpected(5, "the space index");
        return Command{MoveWindow{*window, *index}};
    }
    if (domain == "space") {
        if (args.size() < 3)
            return Failed{std::string("space: missing the space index")};
        const std::optional<uint32_t> index = parseNumber(args[2]);
        if (!index)
            return Failed{"space: " + at(2) + " is not a space index (a decimal number)"};
        if (args.size() < 4)
            return Failed{std::string("space: missing --focus after the space index")};
        if (args[3] != "--focus")
            return Failed{"space: " + at(3) + " is not --focus"};
        if (args.size() > 4)
            return unexpected(4, "--focus");
        return Command{FocusSpace{*index}};
    }
    return Failed{"unknown command " + at(1) + " (expected query, window or space)"};
}

std::string usageText() {
    return "usage: yabai                                 run the server for $DISPLAY\n"
           "       yabai -m query --spaces               list the desktops as JSON\n"
           "       yabai -m window WID --space INDEX     move a window to a desktop (1-based)\n"
           "       yabai -m window WID --focus           focus a window, on its desktop\n"
           "       yabai -m space INDEX --focus          show a desktop (1-based)\n"
           "       yabai --help                          show this text\n";
}

Result<std::string, std::string> encodeRequest(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > kMaxArguments)
        return Failed{std::string("wrong number of arguments")};
    size_t length = 0;
    for (const std::string& arg : args) {
        // The NUL marks the end of an argument, so one inside would split it in two on decoding.
        if (arg.find('\0') != std::string::npos)
            return Failed{std::string("an argument holds a NUL")};
        // The extra byte is the NUL: `-m query --spaces` makes 3 + 6 + 9 = 18. Testing the limit
        // inside the loop stops at the first argument that goes over.
        length += arg.size() + 1;
        if (length > kMaxRequestBytes)
            return Failed{std::string("arguments too long")};
    }
    std::string out;
    out.reserve(kRequestHeaderBytes + length);
    putU32(out, length);
    for (const std::string& arg : args) {
        out += arg;
        out.push_back('\0');
    }
    return out;
}

DecodedRequest decodeRequest(std::string_view received) {
    DecodedRequest d;
    auto invalid = [&d](std::string why) {
        d.state = Decode::invalid;
        d.error = std::move(why);
        return d;
    };
    if (received.size() < kRequestHeaderBytes)
        return d;
    const uint32_t length = getU32(received);
    // Judged from the header alone, so an oversized request is refused without waiting for its
    // payload.
    if (length == 0 || length > kMaxRequestBytes)
        return invalid("request length " + std::to_string(length) + " out of bounds");
    const std::string_view payload = received.substr(kRequestHeaderBytes);
    if (payload.size() < length)
        return d;
    if (payload.size() > length)
        return invalid("data past the end of the request");
    // With a NUL at the very end, each find in the loop below succeeds, and `end` is never npos.
    if (payload.back() != '\0')
        return invalid("request does not end with a NUL");
    // Collected apart from `d`, so an invalid result carries no arguments.
    std::vector<std::string> args;
    for (size_t start = 0; start < payload.size();) {
        const size_t end = payload.find('\0', start);
        // Tested before adding, so exactly kMaxArguments are still accepted. Two NULs in a row
        // give an empty argument, which counts like the others.
        if (args.size() == kMaxArguments)
            return invalid("too many arguments");
        args.emplace_back(payload.substr(start, end - start));
        start = end + 1;
    }
    d.state = Decode::complete;
    d.arguments = std::move(args);
    return d;
}

std::string encodeResponse(const Response& response) {
    std::string out;
    out.reserve(kResponseHeaderBytes + response.out.size() + response.err.size());
    out.push_back(static_cast<char>(response.status));
    putU32(out, response.out.size());
    putU32(out, response.err.size());
    out += response.out;
    out += response.err;
    return out;
}

DecodedResponse decodeResponse(std::string_view received) {
    DecodedResponse d;
    if (received.size() < kResponseHeaderBytes)
        return d;
    // The status is byte 0, the length of out bytes 1 to 4 and that of err bytes 5 to 8.
    const uint32_t outLength = getU32(received.substr(1));
    const uint32_t errLength = getU32(received.substr(5));
    if (outLength > kMaxResponseText || errLength > kMaxResponseText) {
        d.state = Decode::invalid;
        d.error = "answer too long";
        return d;
    }
    const std::string_view body = received.substr(kResponseHeaderBytes);
    // Widened first, so that the sum is not done in 32 bits.
    const size_t total = size_t{outLength} + errLength;
    if (body.size() < total)
        return d;
    if (body.size() > total) {
        d.state = Decode::invalid;
        d.error = "data past the end of the answer";
        return d;
    }
    d.state = Decode::complete;
    d.response.status = static_cast<uint8_t>(received[0]);
    d.response.out = std::string(body.substr(0, outLength));
    // The body is exactly `total` bytes long here, so what follows out is err.
    d.response.err = std::string(body.substr(outLength));
    return d;
}

} // namespace vantorel::yabai_server
