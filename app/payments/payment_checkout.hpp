#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "payments/payment_session.hpp"

namespace velquin {

class ChannelEndpoint;
class HostChannels;

// The checkout's logic on the logic loop: a PaymentSession whose screens are the host's payment
// views, told in typed messages on "payment_view"; the views' events come back on "payment"
// (core/payment_protocol.hpp). One checkout at a time. Logic thread only.
class PaymentCheckout final : public PaymentScreens {
  public:
    explicit PaymentCheckout(HostChannels& host);
    ~PaymentCheckout() override;

    // Answers the views' events on `library`.
    void attach(ChannelEndpoint& library);
    // Shows the checkout over the shell and resolves when it closes: to its outcome, null when
    // the user left without one, or to the reason it could not be shown.
    boost::asio::awaitable<Result<std::optional<std::string>>> open(std::string url,
                                                                    std::optional<std::string> title,
                                                                    std::optional<std::string> initScript);

  private:
    // PaymentScreens
    void render(int view, const PaymentViewState& state) override;
    void askToLeave(int view) override;
    void reload(int view) override;
    void closePopup(int view) override;
    void finish(std::optional<std::string> outcome) override;
    void openIntent(IntentLaunch launch) override;
    void runScript(int view, const std::string& script) override;

    HostChannels& host_;
    // The current checkout's, kept after it finished until the next one replaces it: the views'
    // late events find it closed.
    std::unique_ptr<PaymentSession> session_;
};

}  // namespace velquin
