#pragma once
// Text from other programs made safe to show a person. Two rules, for two
// places, both on the one UTF-8 decoder (utf8.h):
//
// escapeForTerminal — a whole value in a line of output (the dumps): nothing
//   is cut and nothing is quoted; every printable character stays as it is;
//   what would act on the terminal or rearrange the line (C0 and C1
//   controls, DEL, line and paragraph separators, bidirectional controls)
//   becomes a visible escape.
//
// quoteForMessage — a piece of someone's input quoted inside an error
//   message (our `yabai`'s usage errors): in single quotes, so where it begins
//   and ends is plain; cut, so a long argument cannot drown the message; the
//   quote and backslash escaped, so the quoted text reads back; controls
//   shown byte by byte. Bidirectional controls stay: the text is cut short and
//   quoted, and the message is for the person who typed it.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel {

// Control characters (C0, DEL, C1), line and paragraph separators and
// bidirectional controls are shown as "\n", "\r", "\t", "\xNN" (below 0x80)
// or "\uNNNN"; a byte that is not part of valid UTF-8 as "\xNN"; a backslash
// is doubled, so that every escape reads back unambiguously.
std::string escapeForTerminal(std::string_view text);

// In single quotes, cut after kMaxQuotedBytes bytes of `text` with "…";
// control characters (C1 as their two bytes) and bytes that are not valid
// UTF-8 as "\xNN", quotes and backslashes as "\'" and "\\".
inline constexpr size_t kMaxQuotedBytes = 64;
std::string quoteForMessage(std::string_view text);

} // namespace vantorel
