/*
 * Decodes one UTF-8 sequence at a time, and checks whole strings by repeating that. The lead byte
 * fixes the length and the range of the second byte; later bytes need only be continuation bytes.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace vantorel {

size_t decodeUtf8(std::string_view s, char32_t& cp) {
    if (s.empty())
        return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    size_t length = 0;
    // The second byte's range excludes overlong forms, surrogates and code
    // points past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // A stray continuation byte, C0 or C1 (overlong only), or F5 and up (past U+10FFFF).
        return 0;
    }
    // The size test comes first, so byte(1) is not read past the end.
    if (s.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. A later bad byte leaves cp
        // half built, so callers must test the length first.
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    return length;
}

bool isValidUtf8(std::string_view s) {
    while (!s.empty()) {
        // ASCII, eight bytes at a time: most of what is checked.
        if (s.size() >= 8) {
            uint64_t word;
            std::memcpy(&word, s.data(), sizeof word);
            // The mask tests the top bit of each byte, so byte order does not matter.
            if ((word & 0x8080808080808080ull) == 0) {
                s.remove_prefix(8);
                continue;
            }
        }
        char32_t cp = 0;
        const size_t length = decodeUtf8(s, cp);
        if (length == 0)
            return false;
        s.remove_prefix(length);
    }
    return true;
}

} // namespace vantorel
