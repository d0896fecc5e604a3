#pragma once
#include <string>
#include <string_view>

namespace velquin {

// A URL as log lines may quote it: the query keeps its keys and loses its values
// ("?token=…&id=…"), an item without "=" and a fragment become "…", and user information before
// the host becomes "…@". Signed download links, relay requests and payment callbacks carry
// tokens and order data there; the scheme, host and path stay, which is what a reader of the
// log needs. Text that is not a URL passes unchanged apart from those parts.
std::string redactUrl(std::string_view url);

}  // namespace velquin
