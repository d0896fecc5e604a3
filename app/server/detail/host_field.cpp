/*
 * Checks the syntax of a Host field value without resolving anything. isHostFieldValue splits off
 * the port, then passes a bracketed host to isIpLiteral and any other to isRegName. The helpers
 * share the character tests, and both a zone and a plain name go through isRegName.
 */
#include "server/detail/host_field.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "core/percent_encoding.hpp"

namespace velquin::detail {

namespace {

bool isAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isUnreservedOrSubDelim(char c) {
    return isAlnum(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// True for empty text, so "host:" with no port digits is accepted; the port's numeric range is not
// checked.
bool isDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// reg-name: unreserved characters, sub-delims and %-escapes (an IPv4 address is one as well).
bool isRegName(std::string_view name) {
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (name[at] == '%') {
            // Both hex digits must lie inside the name: "a%2" is refused, "a%20" passes and the
            // index jumps over the escape.
            if (at + 2 >= name.size() || hexDigitValue(name[at + 1]) < 0 || hexDigitValue(name[at + 2]) < 0)
                return false;
            at += 2;
        } else if (!isUnreservedOrSubDelim(name[at])) {
            return false;
        }
    }
    return true;
}

// What stands between the brackets: an IPv6 address, with a zone after "%25" (RFC 6874), or
// "v" HEXDIG "." and the address of a future version.
bool isIpLiteral(std::string_view inside) {
    if (!inside.empty() && (inside[0] == 'v' || inside[0] == 'V')) {
        const std::size_t dot = inside.find('.');
        // A dot at index 1 would mean no version digits, and a dot at the end no address; "v1.a"
        // is the shortest form that passes.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == inside.size()) return false;
        const std::string_view version = inside.substr(1, dot - 1), rest = inside.substr(dot + 1);
        return std::all_of(version.begin(), version.end(), [](char c) { return hexDigitValue(c) >= 0; }) &&
               std::all_of(rest.begin(), rest.end(),
                           [](char c) { return c == ':' || isUnreservedOrSubDelim(c); });
    }
    // In "fe80::1%25eth0" the zone is "eth0" and the address "fe80::1"; an empty zone is refused.
    // Without "%25", the whole text is the address.
    const std::size_t zone = inside.find("%25");
    if (zone != std::string_view::npos && (zone + 3 == inside.size() || !isRegName(inside.substr(zone + 3))))
        return false;
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string address(inside.substr(0, zone));
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

}  // namespace

bool isHostFieldValue(std::string_view value) {
    std::string_view host = value;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || !isIpLiteral(host.substr(1, close - 1))) return false;
        // For "[::1]:8080" the rest is ":8080"; anything but a colon straight after the bracket is
        // refused.
        const std::string_view rest = host.substr(close + 1);
        return rest.empty() || (rest[0] == ':' && isDigits(rest.substr(1)));
    }
    // Splitting at the first colon refuses an IPv6 address without brackets, since its remaining
    // colons are not digits.
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        if (!isDigits(host.substr(colon + 1))) return false;
        host = host.substr(0, colon);
    }
    return isRegName(host);
}

}  // namespace velquin::detail
