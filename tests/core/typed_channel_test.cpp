/*
 * Checks how typed messages turn into JSON and back, and how calls carrying them travel through a
 * ChannelEndpoint. The first two tests use wire::toWire and wire::fromWire alone, with no
 * endpoint. The last two fill a MessageTable with handlers, move it into an endpoint and then call
 * it, once with raw JSON to see the wire answer and once through wire::invoke to see the typed
 * one. Everything runs on the calling thread, so results are read straight after each call.
 */
#include "core/typed_channel.hpp"

#include <gtest/gtest.h>

#include "core/host_protocol.hpp"

namespace velquin {
namespace {

// Runs the work before returning, so callbacks may capture locals by reference and no event loop
// has to turn.
void inline_(std::function<void()> fn) {
    fn();
}

Json parse(const char* text) {
    return parseJson(text).value();
}

// What a table answers to one call, as it goes back on the wire.
MethodResult answerOf(ChannelEndpoint& endpoint, std::string_view channel, const std::string& method,
                      Json args) {
    // Stays in place if the callback never runs, so a lost answer cannot pass for a success.
    MethodResult answer = MethodResult::failure("no answer");
    endpoint.invoke(std::string(channel), method, std::move(args), inline_,
                    [&](MethodResult r) { answer = std::move(r); });
    return answer;
}

TEST(TypedChannel, MessagesKeepTheirKeysAndOrderOnTheWireAndComeBackWhole) {
    // The values fill the fields by position. The colour has its top bit set: 0xff102030 is
    // 4279246896, too large for a signed 32-bit integer, so it must travel as unsigned.
    protocol::Render render{"error", "Offline", true, false, true, false, 0xff102030u};
    EXPECT_EQ(wire::toWire(render), parse(R"({"phase":"error","errorMessage":"Offline","sdkReady":true,
        "splashDismissed":false,"webViewEnabled":true,"splashVisible":false,"backgroundColour":4279246896})"));
    protocol::Render back;
    ASSERT_TRUE(wire::fromWire(wire::toWire(render), back));
    EXPECT_EQ(back.errorMessage, "Offline");
    EXPECT_EQ(back.backgroundColour, 0xff102030u);

    // Fields left unset are still written: title and body as null, payload as an empty string.
    protocol::ShowNotification shown;
    shown.id = 5;
    shown.buttons = {{"open", "Open"}};
    EXPECT_EQ(wire::toWire(shown), parse(R"({"id":5,"title":null,"body":null,"payload":"","priority":"normal",
        "buttons":[{"id":"open","label":"Open"}]})"));
}

TEST(TypedChannel, ReadingKeepsDefaultsForMissingKeysAndRefusesWrongTypes) {
    struct Case {
        const char* wire;
        bool read;
        // Three states: a missing key keeps the default true, null clears it to nullopt, and a
        // boolean replaces it. Rows that are refused don't have this column compared.
        std::optional<bool> mainFrame;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"url":"u"})", true, true},                           // not said: the main frame
             {R"({"url":"u","mainFrame":null})", true, std::nullopt},  // not known yet
             {R"({"url":"u","mainFrame":false})", true, false},
             {R"({"url":"u","mainFrame":"yes"})", false, true},
             {R"({"url":7})", false, true},
             {R"([1])", false, true},
         }) {
        protocol::DecideNavigation asked;
        EXPECT_EQ(wire::fromWire(parse(c.wire), asked), c.read) << c.wire;
        if (c.read) {
            EXPECT_EQ(asked.mainFrame, c.mainFrame) << c.wire;
        }
    }
    std::uint32_t colour = 0;
    // Both ends of the range are refused instead of wrapped: cut to 32 bits, -1 would become
    // 4294967295 and 1 << 33 would become 0.
    EXPECT_FALSE(wire::fromWire(Json(-1), colour));
    EXPECT_FALSE(wire::fromWire(Json(std::uint64_t{1} << 33), colour));
}

TEST(TypedChannel, ATableAnswersItsRowsRefusesMalformedCallsAndKnowsNoOtherMethod) {
    ChannelEndpoint host(inline_);
    std::vector<std::string> loaded;
    wire::MessageTable<protocol::ShellViewChannel> table;
    table.on<protocol::LoadPage>([&](protocol::LoadPage page, auto done) {
        loaded.push_back(page.url);
        done();
    });
    // Serving consumes the table, so its rows are added first.
    std::move(table).serve(host);
    const std::string_view channel = protocol::ShellViewChannel::name;
    EXPECT_EQ(answerOf(host, channel, "load", parse(R"({"url":"https://localhost/"})")).kind,
              MethodResult::Kind::success);
    const MethodResult malformed = answerOf(host, channel, "load", parse(R"({"url":1})"));
    EXPECT_EQ(malformed.kind, MethodResult::Kind::error);
    EXPECT_EQ(malformed.error, "Malformed load");
    EXPECT_EQ(answerOf(host, channel, "reload", nullptr).kind, MethodResult::Kind::notImplemented);
    // One entry only: the malformed call was refused before reaching the handler.
    EXPECT_EQ(loaded, std::vector<std::string>{"https://localhost/"});
}

TEST(TypedChannel, TheAskingSideReadsTheAnswerOnceIntoItsType) {
    ChannelEndpoint library(inline_);
    wire::MessageTable<protocol::ShellChannel> table;
    // By reference: taken by value, GCC 12 at -O3 warns that the copied origin may be used
    // uninitialized (a false report, -Wmaybe-uninitialized).
    table.on<protocol::PermissionRequest>([](const protocol::PermissionRequest& asked, auto answer) {
        answer(protocol::Allow{asked.origin == "https://a"});
    });
    table.on<protocol::ShareLogs>([](protocol::ShareLogs, auto answer) { answer.fail("disk full"); });
    std::move(table).serve(library);

    // The outer optional tells whether the callback ran, the Outcome whether the call succeeded.
    std::optional<wire::Outcome<protocol::Allow>> allowed;
    wire::invoke(library, protocol::PermissionRequest{"https://a"}, inline_,
                 [&](wire::Outcome<protocol::Allow> a) { allowed = a; });
    ASSERT_TRUE(allowed && *allowed);
    EXPECT_TRUE((*allowed)->allow);

    std::optional<wire::Outcome<std::optional<std::string>>> shared;
    wire::invoke(library, protocol::ShareLogs{}, inline_, [&](auto a) { shared = a; });
    // Here !*shared tests the Outcome for failure, not the optional string a success would carry.
    ASSERT_TRUE(shared && !*shared);
    EXPECT_EQ(shared->error().text, "disk full");
    EXPECT_FALSE(shared->error().notImplemented);

    // The table has no row for BackPressed, which the caller sees as an error flagged
    // notImplemented, unlike the handler's own failure above.
    std::optional<wire::Outcome<wire::Nothing>> missing;
    wire::invoke(library, protocol::BackPressed{}, inline_, [&](auto a) { missing = a; });
    ASSERT_TRUE(missing && !*missing);
    EXPECT_TRUE(missing->error().notImplemented);
}

}  // namespace
}  // namespace velquin
