/*
 * Turns untrusted bytes into visible text in two styles. Both functions walk the input one
 * character at a time through decodeUtf8(), copy what may be shown and write the rest as escapes.
 * A byte that does not decode is escaped alone and the walk resumes at the next one.
 */
#include "common/text_escape.h"

#include "common/shown_text.h"
#include "common/utf8.h"

#include <algorithm>

namespace vantorel {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// Characters a terminal acts on or that rearrange the line as shown, beyond ASCII.
bool isHiddenControl(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || isBidiControl(cp);
}

} // namespace

std::string escapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto ch = static_cast<unsigned char>(text.front());
        if (ch >= 0x20 && ch < 0x7F) {
            if (ch == '\\')
                out += '\\';
            out += static_cast<char>(ch);
            text.remove_prefix(1);
            continue;
        }
        char32_t cp = 0;
        // ASCII left over here is a control or DEL; length 0 steers it past the two decoded cases
        // to the escapes below.
        const size_t length = ch < 0x80 ? 0 : decodeUtf8(text, cp);
        if (length > 0 && !isHiddenControl(cp)) {
            out.append(text.substr(0, length));
        } else if (length > 0) {
            out += "\\u";
            // Four digits suffice, as all hidden controls lie below 0x10000: U+202E gives 2, 0, 2,
            // e.
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(cp >> shift) & 0xF];
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else {
            // ASCII controls, DEL and bytes outside valid UTF-8 alike.
            appendHex(out, ch);
        }
        text.remove_prefix(length > 0 ? length : 1);
    }
    return out;
}

std::string quoteForMessage(std::string_view text) {
    std::string out = "'";
    size_t used = 0;
    while (used < text.size()) {
        const std::string_view rest = text.substr(used);
        char32_t cp = 0;
        const size_t length = decodeUtf8(rest, cp);
        // The limit counts input bytes, not escaped output, and is tested before writing, so no
        // character is split: at 63 used, a two-byte character makes 65 and is cut, while a text
        // of exactly 64 bytes stays whole.
        if (used + std::max<size_t>(length, 1) > kMaxQuotedBytes) {
            out += "…'";
            return out;
        }
        const unsigned char lead = static_cast<unsigned char>(rest[0]);
        if (length == 0 || lead < 0x20 || lead == 0x7F)
            appendHex(out, lead);
        else if (cp >= 0x80 && cp <= 0x9F) // C1 controls, as their two bytes
            appendHex(out, lead), appendHex(out, static_cast<unsigned char>(rest[1]));
        else if (lead == '\'' || lead == '\\')
            out.append("\\").push_back(static_cast<char>(lead));
        else
            out.append(rest.substr(0, length));
        used += std::max<size_t>(length, 1);
    }
    return out + "'";
}

} // namespace vantorel
