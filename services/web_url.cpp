/*
 * Splits a web address into scheme, host, port and rest, and refuses whatever falls outside a
 * narrow grammar. parseWebURL cuts the text from left to right, then isHostName and isRest judge
 * the pieces; one failure rejects the whole address. Nothing is normalised or decoded, so callers
 * get the pieces as written, apart from the port, which becomes a number.
 */
#include "services/web_url.h"

#include <cctype>

namespace vantorel {

namespace {

bool isHex(char c) {
    // The cast matters: isxdigit is undefined for negative values, which a plain char may hold.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
bool isAlnum(char c) {
    // Explicit ASCII ranges keep the answer independent of the locale.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Labels of letters, digits and inner hyphens, joined by single dots.
bool isHostName(std::string_view host) {
    if (host.empty() || host.size() > 253)
        return false;
    size_t start = 0;
    while (true) {
        const size_t dot = host.find('.', start);
        const std::string_view label = host.substr(start, dot - start);
        // The empty-label test also refuses leading, trailing and doubled dots, and guards front()
        // and back(), which need a character.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label)
            if (!isAlnum(c) && c != '-')
                return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

// Path, query and fragment: RFC 3986 characters and well-formed %XX escapes,
// at most one "#".
bool isRest(std::string_view rest) {
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
        return false;
    bool fragment = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" at the end fails, "%41" passes and the
            // loop skips its digits.
            if (i + 2 >= rest.size() || !isHex(rest[i + 1]) || !isHex(rest[i + 2]))
                return false;
            i += 2;
        } else if (c == '#') {
            if (fragment)
                return false;
            fragment = true;
        } else if (!isAlnum(c) &&
                   std::string_view("-._~!$&'()*+,;=:@/?").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<WebURL> parseWebURL(std::string_view text) {
    WebURL url;
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos)
        return std::nullopt;
    url.scheme = std::string(text.substr(0, colon));
    if (url.scheme != "http" && url.scheme != "https")
        return std::nullopt;
    text.remove_prefix(colon + 3);

    const size_t authorityEnd = text.find_first_of("/?#");
    std::string_view authority = text.substr(0, authorityEnd);
    const std::string_view rest =
        authorityEnd == std::string_view::npos ? std::string_view{} : text.substr(authorityEnd);
    if (const size_t portColon = authority.find(':'); portColon != std::string_view::npos) {
        const std::string_view digits = authority.substr(portColon + 1);
        // Five digits reach at most 99999, so the sum cannot overflow before the range test.
        // "a.com:" is refused, not read as having no port.
        if (digits.empty() || digits.size() > 5)
            return std::nullopt;
        uint32_t port = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port == 0 || port > 65535)
            return std::nullopt;
        url.port = static_cast<uint16_t>(port);
        authority = authority.substr(0, portColon);
    }
    // User info fails here at the "@", or earlier as a bad port when it contains a colon.
    if (!isHostName(authority) || !isRest(rest))
        return std::nullopt;
    url.host = std::string(authority);
    url.rest = std::string(rest);
    return url;
}

bool isSecureWebURL(std::string_view text) {
    const auto url = parseWebURL(text);
    return url && url->scheme == "https";
}

} // namespace vantorel
