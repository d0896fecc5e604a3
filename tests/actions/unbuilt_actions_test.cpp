#include "bridge/bridge_dispatcher.hpp"
#include "support/bridge_fixture.hpp"

namespace velquin {
namespace {

using test::parse;

struct UnbuiltActions : test::BridgeFixture {};

// Until an action's handler is built, the page gets that action's own failure, in the shape it
// expects: a bare value where the action answers one, an object of its kind, a status map, or a
// rejected call where the action has no failure answer.
TEST_F(UnbuiltActions, AnswerTheFailureOfTheirKind) {
    struct Case {
        const char* action;
        const char* result;  // nullptr: the call is rejected
        const char* log;     // the line logged, or nullptr for none
    };
    const Case cases[] = {
        {"IAP_CHECK_AVAILABLE", R"({"available":false,"error":"Not implemented: IAP_CHECK_AVAILABLE"})",
         "Bridge [ERR] [IAP] IAP_CHECK_AVAILABLE error: Not implemented: IAP_CHECK_AVAILABLE"},
        {"IAP_BUY_PRODUCT", R"({"status":"FAILED","error":"Not implemented: IAP_BUY_PRODUCT"})",
         "Bridge [ERR] [IAP] BUY_PRODUCT exception: Not implemented: IAP_BUY_PRODUCT"},
        {"REQUEST_IN_APP_REVIEW", R"({"success":false,"available":false})", nullptr},
        {"GET_FCM_TOKEN", R"({"success":false,"error":"Not implemented: GET_FCM_TOKEN"})",
         "Bridge [ERR] GET_FCM_TOKEN: Not implemented: GET_FCM_TOKEN"},
        {"SHOW_LOCAL_NOTIFICATION", R"({"success":false,"error":"Not implemented: SHOW_LOCAL_NOTIFICATION"})",
         "Bridge [ERR] SHOW_LOCAL_NOTIFICATION: Not implemented: SHOW_LOCAL_NOTIFICATION"},
    };
    for (const Case& c : cases) {
        const auto outcome = send(Json{{"action", c.action}});
        if (c.result == nullptr) {
            ASSERT_FALSE(outcome.has_value()) << c.action << " answered " << outcome->dump();
            EXPECT_EQ(outcome.error(), std::string("Not implemented: ") + c.action);
        } else {
            ASSERT_TRUE(outcome.has_value()) << c.action << ": " << outcome.error();
            EXPECT_EQ(*outcome, parse(c.result)) << c.action;
        }
        const auto lines = takeLogLines();
        if (c.log == nullptr)
            EXPECT_TRUE(lines.empty()) << c.action << " logged " << lines.front();
        else
            EXPECT_EQ(lines, std::vector<std::string>{c.log}) << c.action;
    }
}

// OPEN_WEBVIEW while the shell is on screen but has no payment view: a failure of its own, not
// "Shell not mounted", which stays the answer when there is no shell.
TEST_F(UnbuiltActions, OpenWebViewTellsAMountedShellFromNone) {
    const Json open = parse(R"({"action":"OPEN_WEBVIEW","payload":{"url":"https://pay"}})");
    EXPECT_EQ(ok(open), parse(R"({"success":false,"error":"Shell not mounted"})"));
    callbacks.shellMounted = [] { return true; };
    makeDispatcher();
    takeLogLines();
    EXPECT_EQ(ok(open), parse(R"({"success":false,"error":"Not implemented: OPEN_WEBVIEW"})"));
    EXPECT_EQ(takeLogLines(),
              std::vector<std::string>{"Bridge [ERR] OPEN_WEBVIEW: Not implemented: OPEN_WEBVIEW"});
    callbacks.shellMounted = [] { return false; };
    makeDispatcher();
    EXPECT_EQ(ok(open), parse(R"({"success":false,"error":"Shell not mounted"})"));
}

}  // namespace
}  // namespace velquin
