// The `yabai` command line and wire format: what is accepted, what is refused, and that the
// decoders never accept a malformed frame.

#include "yabai/protocol.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorel::yabai_server {
namespace {

using Args = std::vector<std::string>;

// A frame with any length field, for requests the encoder would refuse to produce.
std::string rawRequest(std::string_view payload, uint32_t length) {
    // The length is written lowest byte first: 18 becomes 12 00 00 00 in hex. It is not compared
    // with the payload, so a test can announce more or fewer bytes than it sends.
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return out.append(payload);
}

// Here the length field is truthful, so when the decoder refuses such a frame the cause lies in
// the payload or in what follows it.
std::string rawRequest(std::string_view payload) {
    return rawRequest(payload, static_cast<uint32_t>(payload.size()));
}

TEST(YabaiCommandLine, AcceptsItsCommands) {
    struct Case {
        Args args;
        Command expected;
    };
    // 4294967295 is 2^32 - 1, the largest window id accepted. The refusal table below holds its
    // neighbour 4294967296, so the two rows together pin the limit.
    const Case cases[] = {
        {{"-m", "query", "--spaces"}, QuerySpaces{}},
        {{"-m", "window", "123", "--space", "2"}, MoveWindow{123, 2}},
        {{"-m", "window", "4294967295", "--space", "1"}, MoveWindow{4294967295u, 1}},
        // The server, which knows the desktops, refuses index 0 with its own message.
        {{"-m", "window", "7", "--space", "0"}, MoveWindow{7, 0}},
        // The entity acted on follows its domain, as in the move.
        {{"-m", "window", "123", "--focus"}, FocusWindow{123}},
        {{"-m", "space", "3", "--focus"}, FocusSpace{3}},
        {{"-m", "space", "0", "--focus"}, FocusSpace{0}},
    };
    for (const Case& c : cases) {
        const Result<Command, std::string> parsed = parseCommand(c.args);
        // The streamed text is evaluated only when the assertion fails. at(1) relies on a row
        // having at least two arguments, so a shorter row would throw there instead of printing
        // its message.
        ASSERT_TRUE(parsed.ok()) << c.args.at(1) << ": " << parsed.error();
        EXPECT_EQ(parsed.value(), c.expected);
    }
}

TEST(YabaiCommandLine, RefusesEverythingElseNamingTheArgumentAtFault) {
    struct Case {
        Args args;
        // Positions in these messages count from 1, so -m is argument 1 and the window id is
        // argument 3. The text is matched as a fragment, which lets the row of twenty nines stop
        // at '9999 without a closing quote.
        std::string message; // what the one-line reason must hold
    };
    const Case cases[] = {
        {{}, "missing -m"},
        {{"-m"}, "missing the command after -m"},
        {{"query", "--spaces"}, "argument 1 'query': expected -m"},
        {{"-x", "query", "--spaces"}, "argument 1 '-x': expected -m"},
        {{"-m", "query"}, "query: missing --spaces"},
        {{"-m", "query", "--windows"}, "argument 3 '--windows' is not --spaces"},
        {{"-m", "query", "--spaces", "--space", "1"}, "unexpected argument 4 '--space'"},
        {{"-m", "frobnicate", "--spaces"}, "unknown command argument 2 'frobnicate'"},
        {{"-m", "window"}, "window: missing the window id"},
        {{"-m", "window", "123"}, "missing --space INDEX"},
        {{"-m", "window", "123", "--space"}, "missing the space index"},
        {{"-m", "window", "123", "--display", "2"}, "argument 4 '--display' is not --space"},
        {{"-m", "window", "123", "--focus", "2"}, "unexpected argument 5 '2' after --focus"},
        {{"-m", "window", "--focus", "123"}, "argument 3 '--focus' is not a window id"},
        {{"-m", "space"}, "space: missing the space index"},
        {{"-m", "space", "3"}, "space: missing --focus"},
        {{"-m", "space", "--focus", "3"}, "argument 3 '--focus' is not a space index"},
        {{"-m", "space", "-1", "--focus"}, "argument 3 '-1' is not a space index"},
        {{"-m", "space", "3", "--space", "4"}, "argument 4 '--space' is not --focus"},
        {{"-m", "space", "3", "--focus", "x"}, "unexpected argument 5 'x' after --focus"},
        {{"-m", "window", "123", "--space", "2", "extra"}, "unexpected argument 6 'extra'"},
        {{"-m", "window", "0", "--space", "2"}, "argument 3 '0' is not a window id"},
        {{"-m", "window", "abc", "--space", "2"}, "argument 3 'abc' is not a window id"},
        {{"-m", "window", "0x10", "--space", "2"}, "argument 3 '0x10'"},
        {{"-m", "window", "-5", "--space", "2"}, "argument 3 '-5'"},
        {{"-m", "window", "+5", "--space", "2"}, "argument 3 '+5'"},
        {{"-m", "window", " 5", "--space", "2"}, "argument 3 ' 5'"},
        {{"-m", "window", "5 ", "--space", "2"}, "argument 3 '5 '"},
        {{"-m", "window", "", "--space", "2"}, "argument 3 ''"},
        {{"-m", "window", "4294967296", "--space", "2"}, "argument 3 '4294967296'"},
        {{"-m", "window", "99999999999999999999", "--space", "2"}, "argument 3 '9999"},
        {{"-m", "window", "123", "--space", "two"}, "argument 5 'two' is not a space index"},
        {{"-m", "window", "123", "--space", "4294967296"}, "argument 5 '4294967296'"},
        {{"-m", "window", "123", "--space", "1.5"}, "argument 5 '1.5'"},
        // Quoted text is cut and escaped (see YabaiQuoteForMessage below), never echoed whole.
        {{"-m", "window", std::string(100000, '7') + "x", "--space", "1"},
         "argument 3 '" + std::string(kMaxQuotedBytes, '7') + "…' is not"},
        {{"-m", "\x1b]0;owned\x07"}, "argument 2 '\\x1b]0;owned\\x07'"},
    };
    // The label shows each argument in brackets, so that empty ones and stray spaces stay visible:
    // " 5" appears as [ 5]. Cutting at 20 bytes keeps the 100001-byte id from flooding the log.
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += "[" + a.substr(0, 20) + "]";
        const Result<Command, std::string> parsed = parseCommand(c.args);
        ASSERT_FALSE(parsed.ok()) << joined;
        EXPECT_NE(parsed.error().find(c.message), std::string::npos)
            << joined << ": " << parsed.error();
        // This holds for long input too: the reason for the 100001-byte id must also stay under
        // 200 bytes, which works only if the quoted text is cut.
        EXPECT_LT(parsed.error().size(), 200u) << joined;
    }
}

TEST(YabaiQuoteForMessage, CutsAndEscapesTextFromRequests) {
    const std::string longest(kMaxQuotedBytes, 'a');
    struct Case {
        const char* name;
        std::string text;
        // A doubled backslash here is one backslash in the result, so the single byte 0x1b comes
        // out as the four characters \x1b.
        std::string expected;
    };
    // The C1 row splits its literals because b is a hex digit: written in one piece, \x9bb would
    // be read as a single escape. In the last row ü takes two bytes, so the bound minus 1 plus 2
    // is one byte too many and only the a's remain.
    const Case cases[] = {
        {"plain", "query", "'query'"},
        {"empty", "", "''"},
        {"valid UTF-8 kept", "bürö 😀", "'bürö 😀'"},
        {"control characters", "a\x1b[31m\n\t\x7f", "'a\\x1b[31m\\x0a\\x09\\x7f'"},
        {"C1 control",
         "a\xc2\x9b"
         "b",
         "'a\\xc2\\x9bb'"},
        {"quote and backslash", "it's\\", "'it\\'s\\\\'"},
        {"invalid bytes", "\xff\xfe", "'\\xff\\xfe'"},
        {"truncated sequence", "a\xe2\x82", "'a\\xe2\\x82'"},
        {"overlong slash", "\xc0\xaf", "'\\xc0\\xaf'"},
        {"surrogate", "\xed\xa0\x80", "'\\xed\\xa0\\x80'"},
        {"exactly the bound", longest, "'" + longest + "'"},
        {"one past the bound", longest + "b", "'" + longest + "…'"},
        {"100 KB", std::string(100000, 'x'), "'" + std::string(kMaxQuotedBytes, 'x') + "…'"},
        // A multi-byte character that would cross the bound is left out whole, not split.
        {"cut before a character", std::string(kMaxQuotedBytes - 1, 'a') + "ü",
         "'" + std::string(kMaxQuotedBytes - 1, 'a') + "…'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quoteForMessage(c.text), c.expected) << c.name;
}

TEST(YabaiRequest, RoundTripsAndIsIncompleteUntilTheLastByte) {
    const Args args{"-m", "window", "123", "--space", "2"};
    const Result<std::string, std::string> frame = encodeRequest(args);
    ASSERT_TRUE(frame.ok()) << frame.error();
    // These are the proper prefixes, from no bytes at all through a partly received length field.
    // The payload takes 3 + 7 + 4 + 8 + 2 = 24 bytes with its NULs, so 0 to 27 bytes are
    // incomplete and byte 28 completes the frame. Answering invalid for a prefix would reject a
    // good request that arrives in pieces.
    for (size_t n = 0; n < frame.value().size(); ++n)
        EXPECT_EQ(decodeRequest(std::string_view(frame.value()).substr(0, n)).state,
                  Decode::incomplete)
            << n << " bytes";
    const DecodedRequest decoded = decodeRequest(frame.value());
    ASSERT_EQ(decoded.state, Decode::complete) << decoded.error;
    EXPECT_EQ(decoded.arguments, args);
}

TEST(YabaiRequest, DecoderRefusesMalformedFrames) {
    // The size is given because the text holds NULs; without it the string would end after -m. It
    // counts 3 + 6 + 9 = 18 bytes, and the row without the final NUL takes 17 of them.
    const std::string query = std::string("-m\0query\0--spaces\0", 18);
    // Each NUL ends one empty argument, so this payload carries twice as many arguments as
    // kMaxArguments + 1 while its length field stays truthful.
    const std::string tooMany(2 * (kMaxArguments + 1), '\0');
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The two oversized lengths come without any payload and must still be invalid, not
    // incomplete; otherwise a reader would go on waiting for bytes that the decoder refuses
    // anyway. With 0xFFFFFFFF, adding the 4 header bytes in 32 bits would wrap to 3.
    const Case cases[] = {
        {"zero length", rawRequest("", 0)},
        {"length past the bound", rawRequest("", kMaxRequestBytes + 1)},
        {"largest length field", rawRequest("", 0xFFFFFFFF)},
        {"no final NUL", rawRequest(std::string_view("-m\0query\0--spaces", 17))},
        {"bytes past the length", rawRequest(query) + "x"},
        {"too many arguments", rawRequest(tooMany)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeRequest(c.bytes).state, Decode::invalid) << c.name;
}

TEST(YabaiRequest, HoldsEmptyArgumentsAndTheLargestPayload) {
    // Empty arguments survive framing; the command parser is the one to refuse them.
    const DecodedRequest empties = decodeRequest(rawRequest(std::string_view("\0\0", 2)));
    ASSERT_EQ(empties.state, Decode::complete);
    EXPECT_EQ(empties.arguments, (Args{"", ""}));

    // The NUL that ends the argument counts towards the payload, so kMaxRequestBytes - 1
    // characters fill it exactly. One more character is the second row of the encoder test below.
    const Args largest{std::string(kMaxRequestBytes - 1, 'a')};
    const Result<std::string, std::string> frame = encodeRequest(largest);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(decodeRequest(frame.value()).arguments, largest);
}

TEST(YabaiRequest, EncoderRefusesWhatTheServerWould) {
    // No arguments would give the zero length that the decoder refuses. An argument with a NUL
    // inside would fit the frame but arrive as two, "a" and "b", so it has to be stopped before
    // encoding.
    const Args cases[] = {
        {},
        {std::string(kMaxRequestBytes, 'a')},
        {std::string("a\0b", 3)},
        Args(kMaxArguments + 1, "x"),
    };
    for (const Args& args : cases)
        EXPECT_FALSE(encodeRequest(args).ok()) << args.size() << " arguments";
}

TEST(YabaiResponse, RoundTripsAndIsIncompleteUntilTheLastByte) {
    // The last answer has a NUL inside its standard output and text on both streams, so a decoder
    // that looked for terminators instead of using the lengths would split it wrongly.
    const Response answers[] = {
        {kStatusOK, "[{\"id\":1}]\n", ""},
        {kStatusFailed, "", "could not locate space with index 9\n"},
        {kStatusOK, "", ""},
        {kStatusFailed, std::string("a\0b", 3), "both"},
    };
    for (const Response& answer : answers) {
        const std::string frame = encodeResponse(answer);
        // Even the answer with two empty streams has a header to wait for, so this loop runs for
        // it as well.
        for (size_t n = 0; n < frame.size(); ++n)
            EXPECT_EQ(decodeResponse(std::string_view(frame).substr(0, n)).state,
                      Decode::incomplete);
        const DecodedResponse decoded = decodeResponse(frame);
        ASSERT_EQ(decoded.state, Decode::complete) << decoded.error;
        EXPECT_EQ(decoded.response, answer);
    }
}

TEST(YabaiResponse, DecoderRefusesMalformedFrames) {
    // Starting from zeros leaves one length as the sole odd value in each header. The byte set is
    // the top one of its length, which makes it about 2.1 billion, and the header alone must be
    // enough to refuse it.
    std::string huge(kResponseHeaderBytes, '\0');
    huge[4] = '\x7F'; // stdout length 0x7F000000
    std::string hugeErr(kResponseHeaderBytes, '\0');
    hugeErr[8] = '\x7F';
    EXPECT_EQ(decodeResponse(huge).state, Decode::invalid);
    EXPECT_EQ(decodeResponse(hugeErr).state, Decode::invalid);
    // The frame before the y is valid, so the refusal comes from the surplus byte alone.
    EXPECT_EQ(decodeResponse(encodeResponse({kStatusOK, "x", ""}) + "y").state, Decode::invalid);
}

// The two inputs differ only after the dot, so a name built from the display number alone would
// give both sessions the same socket and fail here.
TEST(YabaiSocketFile, OnePerSession) {
    // Screens of one display have desktops of their own, so servers of their own.
    EXPECT_EQ(socketFileName("12.0"), "yabai-12.0.socket");
    EXPECT_EQ(socketFileName("12.1"), "yabai-12.1.socket");
}

} // namespace
} // namespace vantorel::yabai_server
