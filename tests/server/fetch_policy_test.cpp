/*
 * Pins the verdict judgeFetch gives for a request's fetch metadata and whether its route belongs
 * to the portal. Each row names a situation, and that name labels the failure if the verdict
 * differs. The rows are independent of each other, so one can be added anywhere.
 */
#include "server/fetch_policy.hpp"

#include <gtest/gtest.h>

namespace velquin {
namespace {

using V = FetchVerdict;

struct Case {
    const char* what;
    FetchMetadata metadata;
    // Changes the verdict only for service workers here: the same worker metadata is allowed with
    // true and refused with false. Cross-site includes are refused even with true.
    bool portalRoute;
    FetchVerdict verdict;
};

TEST(FetchPolicy, RefusesOtherSitesIncludesAndServiceWorkersOutsideThePortal) {
    // A cross-site navigation passes when its destination is a document, but embed and object are
    // refused although their mode is also navigate. The last row sets both trailing flags with
    // empty metadata: being from our own page, which admits the lesson's image, does not admit a
    // worker outside the portal.
    const Case cases[] = {
        {"no metadata (curl, an older engine)", {}, false, V::allowed},
        {"same origin", {"same-origin", "cors", "empty"}, false, V::allowed},
        {"same site (another loopback port)", {"same-site", "no-cors", "image"}, false, V::allowed},
        {"the user's own navigation", {"none", "navigate", "document"}, false, V::allowed},
        {"another site's script include", {"cross-site", "no-cors", "script"}, false, V::crossSite},
        {"another site's image, any case", {"Cross-Site", "NO-CORS", "image"}, true, V::crossSite},
        {"another site's fetch", {"cross-site", "cors", "empty"}, true, V::crossSite},
        {"another site's link to a document", {"cross-site", "navigate", "document"}, false, V::allowed},
        {"another site's plugin embed", {"cross-site", "navigate", "embed"}, false, V::crossSite},
        {"another site's object", {"cross-site", "navigate", "object"}, false, V::crossSite},
        {"a lesson's own image", {"cross-site", "no-cors", "image", true}, false, V::allowedForOwnPage},
        {"the portal's worker",
         {"same-origin", "same-origin", "serviceworker", false, true},
         true,
         V::allowed},
        {"a worker from the user's files",
         {"same-origin", "same-origin", "serviceworker", false, true},
         false,
         V::serviceWorkerOutsidePortal},
        {"a worker from our own page's files",
         {{}, {}, {}, true, true},
         false,
         V::serviceWorkerOutsidePortal},
    };
    for (const auto& c : cases) EXPECT_EQ(judgeFetch(c.metadata, c.portalRoute), c.verdict) << c.what;
}

}  // namespace
}  // namespace velquin
