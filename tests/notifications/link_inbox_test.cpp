#include "notifications/link_inbox.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "velquin/build_config.hpp"

namespace velquin {
namespace {

const std::string scheme(build::urlScheme);

// A page that asked for links: what it received, and its identity, which goes with it.
struct Page {
    std::shared_ptr<int> identity = std::make_shared<int>(0);
    std::vector<std::string> received;
    LinkInbox::EventSink sink() {
        return [this](const Json& event) {
            ASSERT_EQ(event["action"], "LINK_OPENED");
            received.push_back(event["payload"]["url"].get<std::string>());
        };
    }
};

TEST(LinkInbox, KeepsTheLatestLinkUntilAPageAsksThenDeliversEachOnce) {
    LinkInbox inbox;
    Page page;
    inbox.receive(scheme + "://lesson/1");
    inbox.receive(scheme + "://lesson/2?token=abc");
    EXPECT_TRUE(inbox.listen(page.identity, page.sink()));
    EXPECT_EQ(page.received, std::vector<std::string>{scheme + "://lesson/2?token=abc"});
    // Asking again changes nothing and repeats nothing.
    EXPECT_FALSE(inbox.listen(page.identity, page.sink()));
    inbox.receive(scheme + "://lesson/3");
    EXPECT_EQ(page.received.size(), 2u);
    EXPECT_EQ(page.received.back(), scheme + "://lesson/3");
}

TEST(LinkInbox, TheNewestPageGetsLinksAndAGonePageGetsNone) {
    LinkInbox inbox;
    Page first, second;
    inbox.listen(first.identity, first.sink());
    inbox.listen(second.identity, second.sink());
    inbox.receive(scheme + "://a");
    EXPECT_TRUE(first.received.empty());
    EXPECT_EQ(second.received, std::vector<std::string>{scheme + "://a"});
    // The page went (reloaded, navigated away): the link waits for the next page that asks.
    second.identity.reset();
    inbox.receive(scheme + "://b");
    EXPECT_EQ(second.received.size(), 1u);
    Page third;
    inbox.listen(third.identity, third.sink());
    EXPECT_EQ(third.received, std::vector<std::string>{scheme + "://b"});
}

TEST(LinkInbox, LinksAreDataPassedAsGivenOrRefused) {
    const std::string hostile =
        scheme + "://lesson/../../etc/passwd?q=%22'\"><script>alert(1)</script>&next=javascript:x";
    const struct {
        std::string url;
        bool delivered;
    } cases[] = {
        {hostile, true},
        {scheme + ":opaque", true},
        {scheme + "://" + std::string(linkLimit - scheme.size() - 3, 'a'), true},
        {"https://example.com/", false},
        {scheme + "x://other", false},
        {scheme, false},
        {scheme + "://line\nbreak", false},
        {scheme + "://nul" + std::string(1, '\0'), false},
        {scheme + "://\xff\xfe", false},
        {scheme + "://" + std::string(linkLimit, 'a'), false},
    };
    for (const auto& c : cases) {
        LinkInbox inbox;
        Page page;
        inbox.listen(page.identity, page.sink());
        inbox.receive(c.url);
        EXPECT_EQ(page.received.size(), c.delivered ? 1u : 0u) << c.url.substr(0, 60);
        if (c.delivered && !page.received.empty()) {
            EXPECT_EQ(page.received.front(), c.url);
        }
    }
}

TEST(LinkInbox, TheSchemeIsMatchedWithoutRegardToCase) {
    LinkInbox inbox;
    Page page;
    inbox.listen(page.identity, page.sink());
    std::string upper = scheme;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    inbox.receive(upper + "://Lesson/7");
    EXPECT_EQ(page.received, std::vector<std::string>{upper + "://Lesson/7"});
}

}  // namespace
}  // namespace velquin
