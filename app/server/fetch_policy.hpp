#pragma once
#include <optional>
#include <string_view>

namespace velquin {

// What a request says about where it comes from and what for: its fetch metadata (WebKit sends
// Sec-Fetch-*; other clients may send none), whether its Referer is a page of the client's own
// origins, and whether it fetches a service worker's script (the Service-Worker header).
struct FetchMetadata {
    std::optional<std::string_view> site;  // Sec-Fetch-Site
    std::optional<std::string_view> mode;  // Sec-Fetch-Mode
    std::optional<std::string_view> dest;  // Sec-Fetch-Dest
    bool fromOwnPage = false;
    bool serviceWorkerScript = false;
};

enum class FetchVerdict {
    allowed,                    // served, readable by the same origin only
    allowedForOwnPage,          // served to one of the client's pages in an opaque origin of its own
    crossSite,                  // refused: another site's page includes the user's files
    serviceWorkerOutsidePortal  // refused: a service worker from a folder that is not the portal's
};

// Whether the file routes serve a request. A page of another site that the portal shows may
// include the user's files as scripts, images or stylesheets and learn from them (a script's
// globals, an image's size, whether a file exists): such requests are refused, while
// navigations (a link, a redirect back from a payment) and clients that send no fetch metadata
// are served. A downloaded lesson runs sandboxed in an opaque origin, so its own images come
// "cross-site" too; its Referer, which no other site can make, names our page. A service worker
// outlives its page and answers for every document of its scope, and documents it makes carry
// none of the route's headers: only the portal's bundle (`portalRoute`) may register one.
FetchVerdict judgeFetch(const FetchMetadata& metadata, bool portalRoute);

}  // namespace velquin
