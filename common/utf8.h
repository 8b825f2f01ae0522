#pragma once
// The one UTF-8 decoder: strict, as text from other programs needs it.

#include <cstddef>
#include <string_view>

namespace vantorel {

// The length of the valid UTF-8 sequence at the start of `s` (its code point
// in `cp`), or 0 when `s` is empty or does not start with one: no overlong
// forms, surrogates or code points above U+10FFFF.
size_t decodeUtf8(std::string_view s, char32_t& cp);

// True when all of `s` is valid UTF-8 in the sense above.
bool isValidUtf8(std::string_view s);

} // namespace vantorel
