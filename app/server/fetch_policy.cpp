#include "server/fetch_policy.hpp"

#include "core/ascii.hpp"

namespace velquin {

namespace {

bool is(const std::optional<std::string_view>& field, std::string_view value) {
    return field && asciiLower(*field) == value;
}

}  // namespace

FetchVerdict judgeFetch(const FetchMetadata& metadata, bool portalRoute) {
    if (metadata.serviceWorkerScript && !portalRoute) return FetchVerdict::serviceWorkerOutsidePortal;
    // "same-origin", "same-site" (another loopback port of this client, a development server)
    // and "none" (the user's own navigation) are the client's own.
    if (metadata.fromOwnPage) return FetchVerdict::allowedForOwnPage;
    if (!is(metadata.site, "cross-site")) return FetchVerdict::allowed;
    // A cross-site navigation loads a document, which answers with its own rights and sandbox,
    // unless it is one of the plugin kinds that act like subresources.
    const bool navigation = is(metadata.mode, "navigate");
    const bool embedded = is(metadata.dest, "object") || is(metadata.dest, "embed");
    return navigation && !embedded ? FetchVerdict::allowed : FetchVerdict::crossSite;
}

}  // namespace velquin
