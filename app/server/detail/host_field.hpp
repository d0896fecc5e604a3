#pragma once
#include <string_view>

namespace velquin::detail {

// Whether `value` is a Host field value: a host (a registered name, an IPv4 address, or an IPv6
// or future address in brackets) and an optional ":" port of digits (RFC 9110 §7.2, RFC 3986
// §3.2.2). An empty value is one: a client sends it for a target without an authority. A server
// answers any other value 400 (RFC 9112 §3.2): it may stand for another host to a proxy.
bool isHostFieldValue(std::string_view value);

}  // namespace velquin::detail
