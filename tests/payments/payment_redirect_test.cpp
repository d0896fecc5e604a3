#include "payments/payment_redirect.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "http/app_http_client.hpp"
#include "support/test_server.hpp"

namespace velquin {
namespace {

TEST(PaymentRedirect, OutcomesOfCheckoutUrls) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://shop.example/order-confirmation?ids=7&totalOrderAmount=12.50",
         "qv_pay_status=success&qv_order_ids=7&qv_order_amount=12.50"},
        {"https://shop.example/en/Order-Confirmation?ids=A%201,B&x=1", "qv_pay_status=success&qv_order_ids=A+1%2CB"},
        {"https://shop.example/order-confirmation", "qv_pay_status=success"},
        {"https://shop.example/checkout/failed?order-confirmation=1", "qv_pay_status=failed"},
        {"https://shop.example/order-confirmation?ids=%zz", "qv_pay_status=failed"},
        {"not a uri", "qv_pay_status=failed"},
        {"", "qv_pay_status=failed"},
    };
    for (const auto& [url, outcome] : cases) EXPECT_EQ(classifyPaymentRedirect(url), outcome) << url;

    EXPECT_TRUE(isPaymentOutcomeUrl("https://x/CHECKOUT/failed"));
    EXPECT_TRUE(isPaymentOutcomeUrl("https://x/a/order-confirmation?b"));
    EXPECT_FALSE(isPaymentOutcomeUrl("https://x/payment/process-payment-callback"));
}

TEST(PaymentRedirect, TheCallbackIsFetchedWithoutFollowingItsRedirect) {
    test::TestServer server;
    boost::asio::io_context context;
    HttpEngine engine(context.get_executor());
    AppHttpClient client(engine, {std::chrono::seconds(25), std::chrono::seconds(60)});
    std::string callback, failed;
    boost::asio::co_spawn(
        context,
        [](HttpClient& engine, std::string url, std::string& callback,
           std::string& failed) -> boost::asio::awaitable<void> {
            callback = co_await shellPaymentOutcome(engine, url + "/payment/process-payment-callback?token=1");
            failed = co_await shellPaymentOutcome(engine, url + "/checkout/failed");
        }(client, server.url(""), callback, failed),
        boost::asio::detached);
    context.run();
    EXPECT_EQ(callback, "qv_pay_status=success&qv_order_ids=A1%2CA2&qv_order_amount=9.90");
    EXPECT_EQ(failed, "qv_pay_status=failed");
}

}  // namespace
}  // namespace velquin
