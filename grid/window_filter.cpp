/*
 * Both sides of a comparison go through foldCase, so a plain byte search finds a typed word in a
 * title or owner name whatever its case. The constructor folds the typed text once and cuts it
 * into words; matches folds the window's two strings on each call, and among keeps the windows it
 * accepts.
 */
#include "grid/window_filter.h"

#include "common/utf8.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace vantorel {

namespace {

// The C library's case tables for all of Unicode, whatever the process's locale.
locale_t unicodeCType() {
    // Created on the first call and then kept. newlocale gives null where the system lacks this
    // locale; foldCase then leaves non-ASCII letters as they are.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Bytes of a multi-byte UTF-8 character are all 0x80 or above, so testing single bytes never cuts
// one apart.
bool isSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}

} // namespace

std::string foldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const locale_t locale = unicodeCType();
    while (!text.empty()) {
        const unsigned char first = static_cast<unsigned char>(text.front());
        if (first < 0x80) {
            out += static_cast<char>(first >= 'A' && first <= 'Z' ? first + ('a' - 'A') : first);
            text.remove_prefix(1);
            continue;
        }
        char32_t cp = 0;
        const size_t length = decodeUtf8(text, cp);
        if (length == 0) {
            // Skipping just one byte keeps the loop moving and lets decoding resume at the very
            // next byte.
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        const char32_t lower =
            locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale)) : cp;
        appendUtf8(out, lower);
        text.remove_prefix(length);
    }
    return out;
}

WindowFilter::WindowFilter(std::string_view typed) {
    const std::string folded = foldCase(typed);
    size_t at = 0;
    while (at < folded.size()) {
        while (at < folded.size() && isSpace(folded[at]))
            ++at;
        size_t end = at;
        while (end < folded.size() && !isSpace(folded[end]))
            ++end;
        // After trailing white space at equals end; an empty word would be found in every title.
        if (end > at)
            words_.push_back(folded.substr(at, end - at));
        at = end;
    }
}

bool WindowFilter::matches(const WindowRecord& window) const {
    if (words_.empty())
        return true;
    const std::string title = foldCase(window.title);
    const std::string owner = foldCase(window.ownerName);
    for (const std::string& word : words_)
        if (title.find(word) == std::string::npos && owner.find(word) == std::string::npos)
            return false;
    return true;
}

std::vector<WindowRecord> WindowFilter::among(const std::vector<WindowRecord>& windows) const {
    if (words_.empty())
        return windows;
    std::vector<WindowRecord> out;
    for (const WindowRecord& window : windows)
        if (matches(window))
            out.push_back(window);
    return out;
}

} // namespace vantorel
