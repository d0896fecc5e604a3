#include "payments/payment_checkout.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/channels.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"

namespace velquin {
namespace {

// The library's checkout against a host that records what it is told and holds the open call
// until the test answers it, as the payment views do until they close.
struct HostCheckout : ::testing::Test {
    boost::asio::io_context context;
    ChannelEndpoint host{[](std::function<void()> fn) { fn(); }};
    ChannelEndpoint library{[](std::function<void()> fn) { fn(); }};
    HostChannels hostChannels{host, context.get_executor()};
    PaymentCheckout checkout{hostChannels};
    std::vector<std::string> told;  // "<method> <args>"
    std::vector<Reply> opens;

    void SetUp() override {
        checkout.attach(library);
        host.setHandler("payment_view", [this](const std::string& method, Json args, Reply reply) {
            if (method == "open") return opens.push_back(std::move(reply));
            told.push_back(method + " " + args.dump());
            reply(MethodResult::ok(nullptr));
        });
    }

    // Starts a checkout; the result lands in `into` once the host answers its open call.
    void open(std::optional<Result<std::optional<std::string>>>& into) {
        boost::asio::co_spawn(
            context,
            [](PaymentCheckout& c, auto& into) -> boost::asio::awaitable<void> {
                into = co_await c.open("https://pay.example/start", std::nullopt, std::nullopt);
            }(checkout, into),
            boost::asio::detached);
        run();
    }
    // A report of the views, as the host sends it; the answer's value.
    template <class Message>
    Json report(Message message) {
        Json answer;
        wire::invoke(
            library, std::move(message), [](std::function<void()> fn) { fn(); },
            [&answer](wire::Outcome<typename Message::Answer> outcome) {
                if constexpr (std::is_same_v<typename Message::Answer, protocol::Allow>)
                    answer = outcome ? Json(outcome->allow) : Json("failed");
            });
        run();
        return answer;
    }
    // Runs what is ready; an open call waits for the host's answer meanwhile.
    void run() {
        context.restart();
        context.poll();
    }
};

TEST_F(HostCheckout, TheViewsReportsRunTheSessionAndItsOutcomeAnswersTheOpen) {
    std::optional<Result<std::optional<std::string>>> result;
    open(result);
    ASSERT_EQ(opens.size(), 1u);
    report(protocol::PaymentProgress{0, 40});
    report(protocol::PaymentLoadFinished{0, "https://pay.example/start"});
    EXPECT_EQ(report(protocol::PaymentNavigation{0, "https://pay.example/next", true}), Json(true));
    report(protocol::PaymentLeave{0});
    report(protocol::PaymentLeaveAnswered{0, false});
    // An outcome page in the main frame: the navigation stops there and the views close with it.
    EXPECT_EQ(report(protocol::PaymentNavigation{0, "https://shop.example/order-confirmation?o=1", true}),
              Json(false));
    const std::vector<std::string> expected = {
        R"(render {"view":0,"loaded":false,"progress":0.4,"loadError":false,"leaveDialogOpen":false})",
        R"(render {"view":0,"loaded":true,"progress":1.0,"loadError":false,"leaveDialogOpen":false})",
        R"(render {"view":0,"loaded":true,"progress":1.0,"loadError":false,"leaveDialogOpen":true})",
        R"(askToLeave {"view":0})",
        R"(render {"view":0,"loaded":true,"progress":1.0,"loadError":false,"leaveDialogOpen":false})",
        R"(finish {"outcome":"qv_pay_status=success"})",
    };
    EXPECT_EQ(told, expected);
    EXPECT_FALSE(result.has_value()) << "answered before the views closed";
    opens[0](MethodResult::ok(Json{{"outcome", "qv_pay_status=success"}}));
    run();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, "qv_pay_status=success");
    // Reports that come after the end change nothing.
    told.clear();
    report(protocol::PaymentLoadFinished{0, "https://pay.example/late"});
    EXPECT_TRUE(told.empty());
}

TEST_F(HostCheckout, OneCheckoutAtATimeAndAFailedOpenLeavesNoneOpen) {
    std::optional<Result<std::optional<std::string>>> first, second, third;
    open(first);
    open(second);
    ASSERT_TRUE(second && !*second);
    EXPECT_EQ(second->error().text, "A payment is already open");
    opens[0](MethodResult::failure("Missing url"));
    run();
    ASSERT_TRUE(first && !*first);
    EXPECT_EQ(first->error().text, "Missing url");
    open(third);
    EXPECT_EQ(opens.size(), 2u);
    // Without a checkout a navigation is refused.
    opens[1](MethodResult::notImplemented());
    run();
    ASSERT_TRUE(third && !*third);
    EXPECT_EQ(third->error().text, "Not implemented: OPEN_WEBVIEW");
    EXPECT_EQ(report(protocol::PaymentNavigation{0, "https://pay.example/next", true}), Json(false));
}

}  // namespace
}  // namespace velquin
