#pragma once

namespace vantorel {

// The product name: every notification's title.
inline constexpr const char* kProductName = "Vantorel";
// The application id (reverse DNS of the maker's site): log subsystem, queue labels.
inline constexpr const char* kAppID = VANTOREL_APP_ID;

} // namespace vantorel
