#pragma once
// What the user typed into the Grid to find a window: every word must match
// somewhere in the window's title or owner name, whatever its case.

#include "spaces/window_enum.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class WindowFilter {
  public:
    WindowFilter() = default;
    // `typed` is split at white space; UTF-8, bytes that are not UTF-8 kept as they are.
    explicit WindowFilter(std::string_view typed);

    // True when nothing was typed but white space: every window matches.
    bool empty() const { return words_.empty(); }
    bool matches(const WindowRecord& window) const;
    // `windows` without those that do not match, in their order.
    std::vector<WindowRecord> among(const std::vector<WindowRecord>& windows) const;

  private:
    std::vector<std::string> words_; // case-folded
};

// `text` with every letter in its lower case (Unicode's simple mapping).
std::string foldCase(std::string_view text);

} // namespace vantorel
