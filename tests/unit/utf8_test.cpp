// The one UTF-8 decoder: what it takes and what it refuses, alone and inside
// longer text (where the check skips ASCII eight bytes at a time).

#include "common/utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace vantorel {
namespace {

// The returned length is also how far a caller may advance. Zero stands for empty input as well as
// for a refusal, so a loop has to test for the end of its text itself.
TEST(Utf8, DecodesOneSequenceOrRefusesIt) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t length; // 0: refused
        char32_t cp;
    };
    // Overlong forms spell a code point in more bytes than it needs: C0 AF, E0 80 AF and F0 80 80
    // AF would all give U+002F. ED A0 80 would give U+D800, and F4 90 80 80 would give U+110000,
    // one past the end.
    const Case cases[] = {
        {"ASCII", "a", 1, U'a'},
        {"two bytes", "\xc3\xbc", 2, U'ü'},
        {"three bytes", "\xe2\x80\xae", 3, 0x202E},
        {"four bytes", "\xf0\x9f\x98\x80", 4, 0x1F600},
        {"highest code point", "\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
        {"only the first sequence", "\xc3\xbcx", 2, U'ü'},
        {"empty", "", 0, 0},
        {"lone continuation byte", "\x80", 0, 0},
        {"overlong two bytes", "\xc0\xaf", 0, 0},
        {"overlong three bytes", "\xe0\x80\xaf", 0, 0},
        {"overlong four bytes", "\xf0\x80\x80\xaf", 0, 0},
        {"surrogate", "\xed\xa0\x80", 0, 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
        {"lead past F4", "\xf5\x80\x80\x80", 0, 0},
        {"cut short", "\xe2\x80", 0, 0},
        {"bad continuation", "\xc3\x28", 0, 0},
    };
    for (const Case& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(decodeUtf8(c.bytes, cp), c.length) << c.name;
        // The value left in `cp` after a refusal is not checked, so callers cannot rely on it.
        if (c.length > 0) {
            EXPECT_EQ(cp, c.cp) << c.name;
        }
    }
}

TEST(Utf8, ChecksWholeTextWhereverTheFaultSits) {
    // Thirteen is eight plus five, so whatever follows this prefix starts in the middle of the
    // second group of eight bytes.
    const std::string ascii(13, 'a');
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"long ASCII", ascii + ascii, true},
        {"non-ASCII after a word of ASCII", ascii + "\xc3\xbc" + ascii, true},
        {"fault after a word of ASCII", ascii + "\xff" + ascii, false},
        {"fault at the very end", ascii + "\xc3", false},
        {"fault inside the first eight bytes", "abc\xed\xa0\x80" + ascii, false},
        {"surrogate between words", ascii + "\xed\xa0\x80" + ascii, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.name;
}

} // namespace
} // namespace vantorel
