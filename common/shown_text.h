#pragma once
// Text from other programs (window titles, owner names, their messages) as
// this program shows it. Any client may set any bytes there.

#include "common/utf8.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel {

// The bidirectional formatting characters: embeddings and overrides
// (U+202A-U+202E), isolates (U+2066-U+2069) and the marks (U+200E, U+200F,
// U+061C). A title carrying them could show reversed, or rearrange the text
// around it.
bool isBidiControl(char32_t cp);

// `text` with every bidirectional control removed, so that it shows in the
// order its characters come; everything else, invalid bytes included, is kept.
// Every front end passes a title through this before showing it.
std::string withoutBidiControls(std::string_view text);

// The longest start of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

} // namespace vantorel
