/*
 * Checks, by a table of inputs and exact outputs, that redactUrl hides the parts of a URL that can
 * carry secrets and leaves the rest readable.
 */
#include "log/url_redaction.hpp"

#include <gtest/gtest.h>

namespace velquin {
namespace {

TEST(UrlRedaction, QueriesKeepTheirKeysAndLoseTheirValues) {
    struct Case {
        std::string in, out;
    };
    // A query value becomes an ellipsis even when empty, and a part without = is replaced whole.
    // The fragment goes entirely, keys included. An @ marks user info only before the path, so
    // /p/@not-userinfo stays.
    for (const Case& c : {
             Case{"https://cdn.example/a/b.zip", "https://cdn.example/a/b.zip"},
             Case{"https://cdn.example/a?token=s3cret&id=42", "https://cdn.example/a?token=…&id=…"},
             Case{"https://x.example/p?flag&empty=&=v", "https://x.example/p?…&empty=…&=…"},
             Case{"https://x.example/p?", "https://x.example/p?"},
             Case{"https://x.example/p?a=1#frag=2", "https://x.example/p?a=…#…"},
             Case{"https://x.example/p#access_token=abc", "https://x.example/p#…"},
             Case{"https://user:pw@x.example:8443/p?q=1", "https://…@x.example:8443/p?q=…"},
             Case{"https://x.example/p/@not-userinfo", "https://x.example/p/@not-userinfo"},
             Case{"/payment/process-payment-callback?order=7&sig=abc",
                  "/payment/process-payment-callback?order=…&sig=…"},
             Case{"not a url", "not a url"},
             Case{"", ""},
         })
        EXPECT_EQ(redactUrl(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velquin
