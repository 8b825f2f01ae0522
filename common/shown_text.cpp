#include "common/shown_text.h"

namespace vantorel {

bool isBidiControl(char32_t cp) {
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E ||
           cp == 0x200F || cp == 0x061C;
}

std::string withoutBidiControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t cp = 0;
        const std::size_t length = decodeUtf8(text, cp);
        if (length == 0) {
            out += text.front(); // not ours to mend
            text.remove_prefix(1);
            continue;
        }
        if (!isBidiControl(cp))
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Back over at most three continuation bytes to the start of the character they belong to.
    for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i)
        --end;
    // Stray continuation bytes are no character to keep whole.
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        end = maxBytes;
    return text.substr(0, end);
}

} // namespace vantorel
