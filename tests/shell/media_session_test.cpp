#include "shell/media_session.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace velquin {
namespace {

// The library between the page's reports and the host's player, with the host's channel recorded.
struct MediaSession : ::testing::Test {
    boost::asio::io_context context;
    ChannelEndpoint host{[](std::function<void()> fn) { fn(); }};
    ChannelEndpoint library{[](std::function<void()> fn) { fn(); }};
    HostChannels channels{host, context.get_executor()};
    std::vector<Json> shown;
    std::vector<std::string> scripts;
    MediaSessionRelay relay{channels, [this](std::string script) { scripts.push_back(std::move(script)); }};

    void SetUp() override {
        host.setHandler(std::string(protocol::MediaPlayerChannel::name),
                        [this](const std::string& method, Json args, Reply reply) {
                            EXPECT_EQ(method, "show");
                            shown.push_back(std::move(args));
                            reply(MethodResult::ok(nullptr));
                        });
        relay.attach(library);
    }
    void report(const std::string& origin, bool portal, bool top, bool active, const char* title = "Tides") {
        protocol::MediaSessionChanged changed{origin, origin, "/sdk/main/index.html", top, {}};
        changed.state.active = active;
        changed.state.title = title;
        relay.changed(std::move(changed), portal);
        context.run();
        context.restart();
    }
    void press(const Json& args) {
        library.invoke(
            std::string(protocol::MediaControlChannel::name), "action", args,
            [](std::function<void()> fn) { fn(); }, [](MethodResult) {});
    }
};

constexpr const char* portal = "https://localhost:4443";

TEST_F(MediaSession, OnlyThePortalsWindowDocumentReachesTheDesktop) {
    struct Case {
        bool portal, top, active;
        bool shown;
    };
    const Case cases[] = {
        {true, true, true, true},
        {false, true, true, false},  // another site's document
        {true, false, true, false},  // a frame inside the portal's page
        {true, true, false, false},  // a new document with no session: nothing to clear
    };
    for (const Case& c : cases) {
        MediaSessionRelay fresh{channels, [](std::string) {}};
        shown.clear();
        protocol::MediaSessionChanged changed{portal, portal, "/sdk/main/", c.top, {}};
        changed.state.active = c.active;
        fresh.changed(std::move(changed), c.portal);
        context.run();
        context.restart();
        EXPECT_EQ(shown.size(), c.shown ? 1u : 0u) << c.portal << c.top << c.active;
    }
}

TEST_F(MediaSession, TheDesktopsPressesReachOnlyTheDocumentThatHasTheSession) {
    press({{"action", "pause"}});
    EXPECT_TRUE(scripts.empty()) << "no session yet";

    report(portal, true, true, true);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["state"]["title"], "Tides");
    press({{"action", "pause"}});
    press({{"action", "seekto"}, {"time", 12.5}});
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0],
              "(() => { if (location.origin !== \"https://localhost:4443\") return; window.dispatchEvent(new "
              "CustomEvent('__appmedia_action', { detail: "
              "\"{\\\"action\\\":\\\"pause\\\",\\\"time\\\":0.0,\\\"offset\\\":0.0}\" })); })();");
    EXPECT_NE(scripts[1].find("12.5"), std::string::npos);

    // What the page could not handle, or the wire could not carry, goes nowhere.
    for (const Json& bad : {Json{{"action", "eval"}}, Json{{"action", "seekby"}, {"offset", "3"}},
                            Json{{"action", 7}}, Json{{"action", "play"}, {"time", nullptr}}})
        press(bad);
    EXPECT_EQ(scripts.size(), 2u);

    // Another site's report changes nothing; the document's end clears the player once.
    report("https://elsewhere.example", false, true, false);
    press({{"action", "play"}});
    EXPECT_EQ(scripts.size(), 3u);
    report(portal, true, true, false);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[1]["state"]["active"]);
    press({{"action", "play"}});
    EXPECT_EQ(scripts.size(), 3u) << "the session went with its document";
    relay.clear();
    EXPECT_EQ(shown.size(), 2u) << "nothing left to clear";
}

TEST_F(MediaSession, AWebProcessThatEndsTakesThePlayerWithIt) {
    report(portal, true, true, true);
    relay.clear();
    context.run();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[1]["state"]["active"]);
    press({{"action", "play"}});
    EXPECT_TRUE(scripts.empty());
}

TEST(MediaControlScript, KeepsTheOriginAndThePressAsData) {
    // An origin is the frame's own, but the script must hold any text as a string literal: quotes,
    // a closing tag, and the line separators JavaScript ends a line at.
    const std::string hostile = "https://a\"'</script>\u2028\u2029";
    const std::string script = mediaControlScript({"play", 0, 0}, hostile);
    EXPECT_EQ(script.find("\u2028"), std::string::npos);
    EXPECT_EQ(script.find("\u2029"), std::string::npos);
    EXPECT_NE(script.find(R"("https://a\"'</script>\u2028\u2029")"), std::string::npos) << script;
}

}  // namespace
}  // namespace velquin
