/*
 * Checks how a checkout URL becomes the outcome string handed back to the app, first as text alone
 * and then through shellPaymentOutcome. The fixture runs that coroutine on its own io_context with
 * a real HTTP client and a local test server, and makes its in-memory log the current one so that
 * a test can read what was written. An outcome URL is judged as it stands, while a callback URL is
 * fetched first and its Location is judged instead. The log checks matter as much as the outcomes:
 * one decision per payment, with query values masked.
 */
#include "payments/payment_redirect.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "crypto/crypto_service.hpp"
#include "http/app_http_client.hpp"
#include "log/app_log.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace velquin {
namespace {

TEST(PaymentRedirect, OutcomesOfCheckoutUrls) {
    // Only the path decides, in either letter case; the query only supplies details. In the second
    // row ids=A%201,B is decoded to "A 1,B" and written back as A%201%2CB, x is dropped, and the
    // missing amount leaves its key out. A plus sign reads as a space. A query that cannot be
    // decoded, such as %zz, turns even a confirmation page into a failure.
    const std::pair<const char*, const char*> cases[] = {
        {"https://shop.example/order-confirmation?ids=7&totalOrderAmount=12.50",
         "qv_pay_status=success&qv_order_ids=7&qv_order_amount=12.50"},
        // Spaces are written %20, as in a URL's path, not as forms write them.
        {"https://shop.example/en/Order-Confirmation?ids=A%201,B&x=1",
         "qv_pay_status=success&qv_order_ids=A%201%2CB"},
        {"https://shop.example/order-confirmation?ids=A+1&totalOrderAmount=1 000",
         "qv_pay_status=success&qv_order_ids=A%201&qv_order_amount=1%20000"},
        {"https://shop.example/order-confirmation", "qv_pay_status=success"},
        {"https://shop.example/checkout/failed?order-confirmation=1", "qv_pay_status=failed"},
        {"https://shop.example/order-confirmation?ids=%zz", "qv_pay_status=failed"},
        {"not a uri", "qv_pay_status=failed"},
        {"", "qv_pay_status=failed"},
    };
    for (const auto& [url, outcome] : cases) EXPECT_EQ(classifyPaymentRedirect(url), outcome) << url;

    EXPECT_TRUE(isPaymentOutcomeUrl("https://x/CHECKOUT/failed"));
    EXPECT_TRUE(isPaymentOutcomeUrl("https://x/a/order-confirmation?b"));
    // The callback is not an outcome yet: what it means is known only from the redirect it answers
    // with.
    EXPECT_FALSE(isPaymentOutcomeUrl("https://x/payment/process-payment-callback"));
}

// The shell's path against a real callback server, with the log kept in memory.
struct ShellPaymentPath : ::testing::Test {
    // The order of these members matters: the log is built from dir, clock and crypto, the engine
    // from the context and the client from the engine. C++ builds them from top to bottom and
    // destroys them in reverse.
    test::TempDir dir;
    test::ManualClock clock{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    AppLog log{clock, logSealOf(crypto), {dir / "logs", dir / "tmp", dir / "tmp" / "app", {}}};
    test::TestServer server;
    boost::asio::io_context context;
    HttpEngine engine{context.get_executor()};
    AppHttpClient client{engine, {std::chrono::seconds(25), std::chrono::seconds(60)}};

    void SetUp() override { AppLog::setCurrent(&log); }
    // The log is a member of the fixture, so the global pointer to it must be cleared before the
    // fixture is destroyed.
    void TearDown() override { AppLog::setCurrent(nullptr); }

    std::string outcomeOf(const std::string& url) {
        std::string outcome;
        // The lambda captures nothing because its object is gone when this statement ends, while
        // the parameters live on in the coroutine. If the coroutine throws, detached drops the
        // exception and the outcome stays empty, which no row expects.
        boost::asio::co_spawn(
            context,
            [](HttpClient& engine, std::string url, std::string& outcome) -> boost::asio::awaitable<void> {
                outcome = co_await shellPaymentOutcome(engine, url);
            }(client, url, outcome),
            boost::asio::detached);
        // Returns only when no work is left, so the references to locals held by the coroutine
        // stay valid until it has finished.
        context.run();
        // A context that ran out of work is stopped; without the restart the next run() would
        // return at once and the next URL would get an empty outcome.
        context.restart();
        return outcome;
    }
};

TEST_F(ShellPaymentPath, TheCallbackIsFetchedWithoutFollowingItsRedirect) {
    const std::string callback = server.url("/payment/process-payment-callback");
    // Given only a token, the server redirects to a confirmation with two ids and an amount. A
    // location of ../shop/order-confirmation resolves to /shop/order-confirmation, and one
    // starting with // takes just the scheme from the callback. Names under .invalid are reserved
    // never to resolve, so that success has to come from the Location text. The last two rows are
    // outcome URLs already.
    const std::pair<std::string, const char*> cases[] = {
        {callback + "?token=1", "qv_pay_status=success&qv_order_ids=A1%2CA2&qv_order_amount=9.90"},
        // Relative locations are read against the callback's own address.
        {callback + "?location=%2Forder-confirmation%3Fids%3D7", "qv_pay_status=success&qv_order_ids=7"},
        {callback + "?location=..%2Fshop%2Forder-confirmation%3Fids%3D8%26totalOrderAmount%3D2",
         "qv_pay_status=success&qv_order_ids=8&qv_order_amount=2"},
        {callback + "?location=%2F%2Fshop.invalid%2Forder-confirmation%3Fids%3D9",
         "qv_pay_status=success&qv_order_ids=9"},
        {callback + "?location=%2Fcheckout%2Ffailed", "qv_pay_status=failed"},
        {server.url("/checkout/failed"), "qv_pay_status=failed"},
        {server.url("/Order-Confirmation?ids=A%20B"), "qv_pay_status=success&qv_order_ids=A%20B"},
    };
    for (const auto& [url, outcome] : cases) EXPECT_EQ(outcomeOf(url), outcome) << url;
    // The log names each Location with its query's keys, never the order's ids or amount.
    EXPECT_NE(log.buffered().find("/order-confirmation?ids=…&totalOrderAmount=…)"), std::string::npos)
        << log.buffered();
    EXPECT_EQ(log.buffered().find("A1%2CA2"), std::string::npos) << log.buffered();
}

// Support staff read the log for what happened to a payment: each outcome is decided once, and
// the one line that says so names the outcome it decided, never a failure that did not happen.
TEST_F(ShellPaymentPath, EachOutcomeIsLoggedOnceAsItWasDecided) {
    const std::string callback = server.url("/payment/process-payment-callback");
    struct Case {
        std::string url;
        bool requested;  // the web view sent the callback itself: nothing is fetched
        const char* outcome;
        std::string decision;
    };
    // The token=3 row has the same kind of URL as the first, but as it was already requested, the
    // callback address itself is judged and fails. The %zz row has its own wording, so that a
    // broken query is not logged as a wrong page.
    const Case cases[] = {
        {callback + "?token=1", false, "qv_pay_status=success&qv_order_ids=A1%2CA2&qv_order_amount=9.90",
         "Redirect is order-confirmation (https://shop.invalid/order-confirmation?ids=…&totalOrderAmount=…) "
         "→ "
         "success"},
        {callback + "?location=%2Fcheckout%2Ffailed", false, "qv_pay_status=failed",
         "Redirect is not order-confirmation (" + server.url("/checkout/failed") + ") → failed"},
        {callback + "?token=3", true, "qv_pay_status=failed",
         "Redirect is not order-confirmation (" + callback + "?token=…) → failed"},
        {server.url("/checkout/failed"), false, "qv_pay_status=failed",
         "Redirect is not order-confirmation (" + server.url("/checkout/failed") + ") → failed"},
        {server.url("/order-confirmation?ids=%zz"), false, "qv_pay_status=failed",
         "Redirect query cannot be decoded (" + server.url("/order-confirmation?ids=…") + ") → failed"},
    };
    for (const Case& c : cases) {
        // The buffer grows over all the cases, and two of them expect the same decision text; only
        // what is logged after this point may count for the current one.
        const std::size_t before = log.buffered().size();
        std::string outcome;
        boost::asio::co_spawn(
            context,
            [](HttpClient& engine, const Case& c, std::string& outcome) -> boost::asio::awaitable<void> {
                outcome = co_await shellPaymentOutcome(engine, c.url, c.requested);
            }(client, c, outcome),
            boost::asio::detached);
        context.run();
        context.restart();
        EXPECT_EQ(outcome, c.outcome) << c.url;
        const std::string lines = log.buffered().substr(before);
        std::size_t decisions = 0;
        // Each decision line carries one arrow, so counting arrows counts decisions.
        for (auto at = lines.find("→"); at != std::string::npos; at = lines.find("→", at + 1)) ++decisions;
        EXPECT_EQ(decisions, 1u) << lines;
        EXPECT_NE(lines.find(c.decision), std::string::npos) << lines;
        // The "finalized natively" line must appear exactly when a callback was fetched: it is
        // absent for token=3, already requested, and for URLs that do not start with the callback
        // address.
        EXPECT_EQ(lines.find("finalized natively") == std::string::npos,
                  c.requested || !c.url.starts_with(callback))
            << lines;
    }
}

TEST_F(ShellPaymentPath, AFailedCallbackIsLoggedAndEndsAsFailed) {
    // Relies on no HTTPS server answering at this local port, so the fetch fails before there is a
    // redirect to judge.
    const std::string closed = "https://127.0.0.1:9/payment/process-payment-callback?token=2";
    EXPECT_EQ(outcomeOf(closed), "qv_pay_status=failed");
    EXPECT_NE(log.buffered().find("AppShell [ERR] Payment callback finalize failed (order will reconcile "
                                  "server-side): "),
              std::string::npos)
        << log.buffered();
    EXPECT_NE(log.buffered().find("/payment/process-payment-callback?token=…)"), std::string::npos)
        << log.buffered();
    // The failure line names the URL too, so its token has to be masked there as well.
    EXPECT_EQ(log.buffered().find("token=2"), std::string::npos) << log.buffered();
}

}  // namespace
}  // namespace velquin
