#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin {

// "scheme://host[:port]" as a browser writes an origin: lower case, default ports left out;
// empty for a text that is not an absolute URL.
std::string originOf(std::string_view url);

// The origin the portal's page is loaded from: "https://localhost:<port>". The name, not an
// address: the page's stored data (local storage, IndexedDB, cookies) belongs to this text, and
// the certificate names it; the server holds every address it resolves to (127.0.0.1 and ::1).
std::string loopbackOrigin(int port);

// The origins of the client's own pages: the loopback server's (the shell always loads it as
// "localhost", never by address) and, in a development build of the app variant, the
// development servers'. Both the bridge and the server's CORS answers grant exactly these.
std::vector<std::string> clientOrigins(std::optional<int> serverPort,
                                       const std::vector<std::pair<std::string, std::string>>& devServers);

// The "access-control-allow-origin" value for a request: "*" when it carries no Origin (media
// elements and same-origin loads, which no other site can read anyway), the origin itself when
// it is one of `ours`, and nothing for any other site, so that a page we merely show (an iframe
// of the portal, a payment page) cannot read local files.
std::optional<std::string> corsAllowOrigin(std::optional<std::string_view> origin,
                                           const std::vector<std::string>& ours);

// The value of the first Origin field in a raw request head that could not be parsed; absent
// when there is none in the bytes given.
std::optional<std::string_view> originInRawHead(std::string_view head);

}  // namespace velquin
