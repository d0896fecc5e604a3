/*
 * Feeds PaymentSession the events of web views (navigations, loads, popups, page messages) and
 * reads its reactions from a recording PaymentScreens. View 0 is the checkout page, and popups
 * with higher numbers stack on top of it; page messages carry no view number and act on the
 * topmost one. A checkout gives its result through finish() a single time, and later events must
 * not add another. The last tests take intent URLs apart and check which addresses may be passed
 * on to open an app or its fallback.
 */
#include "payments/payment_session.hpp"

#include <gtest/gtest.h>

namespace velquin {
namespace {

// Records what the checkout asks of the screens.
struct RecordingScreens final : PaymentScreens {
    // Holds just the latest state of each view, which is what the user would see now.
    std::map<int, PaymentViewState> shown;
    std::vector<int> leaveAsked, reloaded, closedPopups;
    // An entry of nullopt is a checkout that was left without an outcome, which is different from
    // one that failed.
    std::vector<std::optional<std::string>> finished;
    std::vector<IntentLaunch> intents;
    std::vector<std::pair<int, std::string>> scripts;

    void render(int view, const PaymentViewState& state) override { shown[view] = state; }
    void askToLeave(int view) override { leaveAsked.push_back(view); }
    void reload(int view) override { reloaded.push_back(view); }
    void closePopup(int view) override { closedPopups.push_back(view); }
    void finish(std::optional<std::string> outcome) override { finished.push_back(std::move(outcome)); }
    void openIntent(IntentLaunch launch) override { intents.push_back(std::move(launch)); }
    void runScript(int view, const std::string& script) override { scripts.emplace_back(view, script); }
};

struct Checkout : ::testing::Test {
    RecordingScreens screens;
    PaymentSession session{screens};
    using Outcomes = std::vector<std::optional<std::string>>;
};

TEST_F(Checkout, OutcomesEndTheCheckoutOnce) {
    const std::string confirmation = "https://shop.example/order-confirmation?ids=7,8&totalOrderAmount=10";
    // A subframe's outcome URL, or one whose frame is not known yet, does not end it.
    EXPECT_TRUE(session.allowNavigation(0, confirmation, false));
    EXPECT_TRUE(session.allowNavigation(0, confirmation, std::nullopt));
    EXPECT_TRUE(screens.finished.empty());
    // In the main frame the outcome URL is blocked and ends the checkout, so the load events that
    // follow for the same page must not finish it again.
    EXPECT_FALSE(session.allowNavigation(0, confirmation, true));
    session.loadStarted(0, confirmation);
    session.loadFinished(0, "https://shop.example/payment-callback");
    EXPECT_EQ(screens.finished, (Outcomes{"qv_pay_status=success&qv_order_ids=7%2C8&qv_order_amount=10"}));
    EXPECT_TRUE(session.finished());
    // After the end even an ordinary https page is refused.
    EXPECT_FALSE(session.allowNavigation(0, "https://shop.example/next", true));
}

TEST_F(Checkout, ThePageStartOrTheCallbackPageEndsItToo) {
    // A load that starts without allowNavigation() having been asked can end the checkout as well.
    session.loadStarted(0, "https://shop.example/CHECKOUT/failed");
    EXPECT_EQ(screens.finished, (Outcomes{"qv_pay_status=failed"}));

    RecordingScreens other;
    PaymentSession callback{other};
    callback.loadStarted(0, "https://pay.example/payment/process-payment-callback?t=1");
    // The callback page's own address tells neither success nor failure, so when it finishes
    // loading the result is reported as unverified.
    callback.loadFinished(0, "https://pay.example/payment/process-payment-callback?t=1");
    EXPECT_EQ(other.finished, (Outcomes{"qv_pay_status=unverified"}));
}

TEST_F(Checkout, AnEndedWebProcessEndsTheCheckoutAsFailedOnce) {
    session.popupOpened(0, 1);
    // Two processes end, the popup's and then the main view's, but a single failed result may come
    // out.
    session.webProcessEnded(1, "crashed");
    session.webProcessEnded(0, "crashed");
    EXPECT_EQ(screens.finished, (Outcomes{"qv_pay_status=failed"}));
    EXPECT_TRUE(session.finished());
}

TEST_F(Checkout, LoadStatesAndRetry) {
    // Progress comes in as percent and is shown as a fraction: 40 becomes 0.4.
    session.progress(0, 40);
    EXPECT_DOUBLE_EQ(screens.shown[0].progress, 0.4);
    EXPECT_FALSE(screens.shown[0].loaded);
    session.loadFinished(0, "https://shop.example/checkout");
    EXPECT_TRUE(screens.shown[0].loaded);
    // A new load begins again at 0.05, whatever the previous one had reached.
    session.loadStarted(0, "https://shop.example/pay");
    EXPECT_DOUBLE_EQ(screens.shown[0].progress, 0.05);
    session.loadFailed(0, true);  // replaced by the next load
    EXPECT_FALSE(screens.shown[0].loadError);
    // With false the load really failed and the error is shown; the checkout itself goes on, so
    // the user can retry.
    session.loadFailed(0, false);
    EXPECT_TRUE(screens.shown[0].loadError);
    session.retry(0);
    EXPECT_FALSE(screens.shown[0].loadError);
    EXPECT_FALSE(screens.shown[0].loaded);
    EXPECT_EQ(screens.reloaded, std::vector<int>{0});
    EXPECT_TRUE(screens.finished.empty());
}

TEST_F(Checkout, LeavingAsksOnceAndStayKeepsThePage) {
    session.leave(0);
    session.leave(0);  // a second back while the dialog shows
    EXPECT_EQ(screens.leaveAsked, std::vector<int>{0});
    // Choosing to stay finishes nothing and lets a later leave() start over.
    session.leaveAnswered(0, false);
    EXPECT_TRUE(screens.finished.empty());
    session.leave(0);
    session.leaveAnswered(0, true);
    EXPECT_EQ(screens.finished, (Outcomes{std::nullopt}));
    // An outcome seen after leaving is logged as complete but answers nothing more.
    session.loadStarted(0, "https://shop.example/order-confirmation");
    EXPECT_EQ(screens.finished.size(), 1u);
}

TEST_F(Checkout, GoBackFromThePageClosesTheTopViewWithoutTheDialog) {
    // Neither another function name nor the bare text "goBack" has an effect: the message has to
    // be an object whose functionName is goBack.
    session.pageMessage("AppSDKWebBridge", Json{{"functionName", "other"}});
    session.pageMessage("AppSDKWebBridge", Json("goBack"));
    EXPECT_TRUE(screens.finished.empty());
    session.popupOpened(0, 1);
    session.pageMessage("AppSDKWebBridge", Json{{"functionName", "goBack"}});
    EXPECT_EQ(screens.closedPopups, std::vector<int>{1});
    // With no popup left, the same message now leaves the checkout itself, without an outcome and
    // without asking.
    session.pageMessage("AppSDKWebBridge", Json{{"functionName", "goBack"}});
    EXPECT_EQ(screens.finished, (Outcomes{std::nullopt}));
    EXPECT_TRUE(screens.leaveAsked.empty());
}

TEST_F(Checkout, PopupsRelayToTheirOpenerAndAnOutcomeClosesAll) {
    // Builds a chain in which 0 opened 1 and 1 opened 2. A relayed message goes to the opener of
    // the top popup: to view 1 at first, and to view 0 once popup 2 is closed.
    session.popupOpened(0, 1);
    session.popupOpened(1, 2);
    session.pageMessage("__qvWinRelay", Json{{"data", {{"ok", true}}}, {"origin", "https://bank.example"}});
    session.windowClosed(2);
    session.pageMessage("__qvWinRelay", Json{{"data", "</script>"}});
    // The data is written into the script as JSON, and a missing origin becomes an empty string.
    const std::vector<std::pair<int, std::string>> expected = {
        {1,
         R"(window.__qvDeliverMessage && window.__qvDeliverMessage({"ok":true}, "https://bank.example");)"},
        {0, R"(window.__qvDeliverMessage && window.__qvDeliverMessage("</script>", "");)"}};
    EXPECT_EQ(screens.scripts, expected);
    session.leave(1);
    session.leaveAnswered(1, true);
    // Popup 2 was closed by windowClosed() and popup 1 by the answered dialog. Leaving a popup
    // closes only that popup: the one result below comes from the outcome page.
    EXPECT_EQ(screens.closedPopups, (std::vector<int>{2, 1}));
    session.popupOpened(0, 3);
    session.loadStarted(3, "https://shop.example/order-confirmation?ids=9");
    EXPECT_EQ(screens.finished, (Outcomes{"qv_pay_status=success&qv_order_ids=9"}));
}

TEST_F(Checkout, SchemesOfNavigations) {
    // The scheme is compared without regard to case, and a colon after a slash, as in
    // /relative:path, does not make one.
    const std::pair<const char*, bool> cases[] = {
        {"https://a.example/x", true}, {"HTTP://a.example", true},    {"about:blank", true},
        {"data:text/html,x", true},    {"blob:https://a/1", true},    {"javascript:void(0)", true},
        {"/relative:path", true},      {"tel:+4912345", false},       {"upi://pay?pa=x@y", false},
        {"mailto:a@b", false},         {"file:///etc/passwd", false}, {"intent://x#Intent;end", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(session.allowNavigation(0, url, true), allowed) << url;
    // Of the refused addresses only the intent one is handed to the screens.
    EXPECT_EQ(screens.intents.size(), 1u);
}

TEST(IntentUrls, ReadingAndWhatIsOpened) {
    // Reading does not stop at end: the scheme after it replaces upi with bankapp. An entry
    // without a name (=x) is skipped, and the fallback address is percent-decoded.
    const auto intent = parseIntentUrl(
        "intent://pay/"
        "upi?am=1#Intent;scheme=upi;package=com.bank;=x;end;S.browser_fallback_url=https%3A%2F%2Fbank."
        "example%2Fpay%3Fa%3D1;scheme=bankapp");
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->target, "pay/upi?am=1");
    EXPECT_EQ(intent->parameters.at("scheme"), "bankapp");
    EXPECT_EQ(intent->parameters.count("end"), 0u);
    const IntentLaunch launch = intentLaunchOf(*intent);
    EXPECT_EQ(launch.app, "bankapp://pay/upi?am=1");
    EXPECT_EQ(launch.fallback, "https://bank.example/pay?a=1");

    // Without the #Intent part the URL is still accepted, but with no scheme there is no app to
    // open.
    const auto bare = parseIntentUrl("intent://scan/");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->parameters.empty());
    EXPECT_FALSE(intentLaunchOf(*bare).app);
    EXPECT_FALSE(intentLaunchOf(*bare).fallback);
    // A package without a fallback address leads to its market page.
    EXPECT_EQ(intentLaunchOf(*parseIntentUrl("intent://x#Intent;package=com.bank;end")).fallback,
              "market://details?id=com.bank");
    EXPECT_FALSE(parseIntentUrl("https://x"));
    EXPECT_FALSE(parseIntentUrl("intent:x"));
}

TEST(IntentUrls, NothingLocalIsHandedToTheDesktop) {
    // The page chooses both parts: a local file or page content must not reach a default handler.
    struct Case {
        const char* url;
        std::optional<std::string> app, fallback;
    };
    // App and fallback are judged separately. The schemes file (in either case), javascript and
    // intent, and the malformed "a b", give no app; file, data and relative fallbacks are dropped.
    // A package still yields its market page when the scheme is refused, and bank+app.v2 shows
    // that plus, dot and digits may occur in a scheme.
    const Case cases[] = {
        {"intent://etc/passwd#Intent;scheme=file;end", std::nullopt, std::nullopt},
        {"intent://x#Intent;scheme=FILE;S.browser_fallback_url=file%3A%2F%2F%2Ftmp%2Fa.desktop;end",
         std::nullopt, std::nullopt},
        {"intent://x#Intent;scheme=javascript;S.browser_fallback_url=data%3Atext%2Fhtml%2Cx;end",
         std::nullopt, std::nullopt},
        {"intent://x#Intent;scheme=a b;S.browser_fallback_url=%2Frelative;end", std::nullopt, std::nullopt},
        {"intent://x#Intent;scheme=intent;package=com.bank;end", std::nullopt,
         "market://details?id=com.bank"},
        {"intent://x#Intent;scheme=bank+app.v2;S.browser_fallback_url=qvfallback%3A%2F%2Fback;end",
         "bank+app.v2://x", "qvfallback://back"},
    };
    for (const Case& c : cases) {
        const IntentLaunch launch = intentLaunchOf(*parseIntentUrl(c.url));
        EXPECT_EQ(launch.app, c.app) << c.url;
        EXPECT_EQ(launch.fallback, c.fallback) << c.url;
    }
}

}  // namespace
}  // namespace velquin
