#pragma once
// A strict check of web addresses: the links of the menu and the update feed
// open or fetch only what passes here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

struct WebURL {
    std::string scheme; // "http" or "https"
    std::string host;   // a DNS name or a dotted IPv4 address
    std::optional<uint16_t> port;
    std::string rest; // path, query and fragment, as written ("" or starting with / ? #)

    bool operator==(const WebURL&) const = default;
};

// An absolute http or https address, written in plain ASCII as RFC 3986 allows,
// without user info (so no "https://site@elsewhere") and without IPv6 literals.
std::optional<WebURL> parseWebURL(std::string_view text);

// An absolute https address that parseWebURL accepts.
bool isSecureWebURL(std::string_view text);

} // namespace vantorel
