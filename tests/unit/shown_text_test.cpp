// Text from other programs as it is shown: bidirectional controls removed,
// and a cut that never splits a character.

#include "common/shown_text.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(ShownTextTest, BidirectionalControlsGoAndEverythingElseStays) {
    using namespace std::string_literals;
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        // Every control, the edges of each range included.
        {"a\u202Ab\u202Ec\u2066d\u2069e\u200Ef\u200Fg\u061Ch", "abcdefgh"},
        // Their neighbours are ordinary characters.
        {"\u2029\u202F\u2065\u206A\u200D\u061B", "\u2029\u202F\u2065\u206A\u200D\u061B"},
        {"\u05E9\u05DC\u05D5\u05DD \U0001F600 \u00E9",
         "\u05E9\u05DC\u05D5\u05DD \U0001F600 \u00E9"},
        // Invalid bytes are not ours to mend; a broken control is no control.
        {"x\xff\xe2\x80y"s, "x\xff\xe2\x80y"s},
        {"nul\0\u202E"s, "nul\0"s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withoutBidiControls(c.in), c.want) << ::testing::PrintToString(c.in);
}

TEST(ShownTextTest, APrefixEndsOnACharacterBoundary) {
    struct Case {
        std::string in;
        std::size_t max;
        std::string want;
    };
    const Case cases[] = {
        {"abc", 3, "abc"},
        {"abc", 10, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"a\u00E9", 2, "a"}, // two bytes, cut after the first
        {"a\u00E9", 3, "a\u00E9"},
        {"ab\u65E5", 4, "ab"},   // three bytes, cut inside
        {"a\U0001F600", 4, "a"}, // four bytes, cut after the third
        {"a\U0001F600b", 5, "a\U0001F600"},
        {"\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"}, // no character to keep whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8Prefix(c.in, c.max), c.want)
            << ::testing::PrintToString(c.in) << " " << c.max;
}

} // namespace
} // namespace vantorel
