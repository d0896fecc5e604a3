/*
 * Connects a PaymentSession, which holds the checkout's rules, to views that the host draws in
 * another place. Incoming view events are looked up in a message table and applied to the current
 * session; the session answers by calling the PaymentScreens overrides, each of which sends one
 * typed message to the host. Opening creates the session first and then waits on a single host
 * request, whose answer carries the outcome.
 */
#include "payments/payment_checkout.hpp"

#include "core/channels.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"

namespace velquin {

PaymentCheckout::PaymentCheckout(HostChannels& host) : host_(host) {}

PaymentCheckout::~PaymentCheckout() = default;

void PaymentCheckout::attach(ChannelEndpoint& library) {
    using namespace protocol;
    // The handlers keep `this` and the function pointer by value, while `table` is only borrowed
    // during registration. The checkout must therefore outlive the handlers it serves.
    wire::MessageTable<PaymentChannel> table;
    // Each event goes to the current checkout, if there is one; done at once either way.
    const auto on = [this, &table]<class Event>(void (*apply)(PaymentSession&, const Event&)) {
        table.on<Event>([this, apply](Event event, wire::Respond<Nothing> done) {
            if (session_) apply(*session_, event);
            done();
        });
    };
    table.on<PaymentNavigation>([this](PaymentNavigation asked, wire::Respond<Allow> answer) {
        // Without a session the answer is false, so the navigation is refused.
        answer(Allow{session_ && session_->allowNavigation(asked.view, asked.url, asked.mainFrame)});
    });
    // The unary plus turns each lambda into a plain function pointer, from which `on` deduces the
    // event type; a bare lambda would not match its parameter.
    on(+[](PaymentSession& s, const PaymentLoadStarted& e) { s.loadStarted(e.view, e.url); });
    on(+[](PaymentSession& s, const PaymentProgress& e) { s.progress(e.view, e.percent); });
    on(+[](PaymentSession& s, const PaymentLoadFinished& e) { s.loadFinished(e.view, e.url); });
    on(+[](PaymentSession& s, const PaymentLoadFailed& e) { s.loadFailed(e.view, e.cancelled); });
    on(+[](PaymentSession& s, const PaymentRetry& e) { s.retry(e.view); });
    on(+[](PaymentSession& s, const PaymentLeave& e) { s.leave(e.view); });
    on(+[](PaymentSession& s, const PaymentLeaveAnswered& e) { s.leaveAnswered(e.view, e.leave); });
    on(+[](PaymentSession& s, const PaymentPopupOpened& e) { s.popupOpened(e.view, e.popup); });
    on(+[](PaymentSession& s, const PaymentWindowClosed& e) { s.windowClosed(e.view); });
    on(+[](PaymentSession& s, const PaymentProcessEnded& e) { s.webProcessEnded(e.view, e.reason); });
    on(+[](PaymentSession& s, const PaymentPageMessage& e) { s.pageMessage(e.handler, e.message); });
    std::move(table).serve(library);
}

boost::asio::awaitable<Result<std::optional<std::string>>> PaymentCheckout::open(
    std::string url, std::optional<std::string> title, std::optional<std::string> initScript) {
    // Checked and replaced with no suspension in between, so a second call made while the first
    // still waits fails here.
    if (session_ && !session_->closed()) co_return fail("A payment is already open");
    // The views report to this checkout from their first event on.
    session_ = std::make_unique<PaymentSession>(*this);
    // Kept only to compare: during the wait this session may close and a later call may put its
    // own in place, which a failure here must not remove.
    const PaymentSession* opened = session_.get();
    protocol::OpenPayment open{std::move(url), std::move(title), std::move(initScript)};
    const auto answer = co_await host_.ask(std::move(open));
    if (!answer) {
        // No views came up: nothing is left open.
        if (session_.get() == opened) session_.reset();
        co_return fail(answer.error().notImplemented ? "Not implemented: OPEN_WEBVIEW" : answer.error().text);
    }
    co_return answer->outcome;
}

void PaymentCheckout::render(int view, const PaymentViewState& state) {
    host_.tell(protocol::RenderPaymentView{view, state.loaded, state.progress, state.loadError,
                                           state.leaveDialogOpen});
}

void PaymentCheckout::askToLeave(int view) {
    host_.tell(protocol::AskToLeavePayment{view});
}

void PaymentCheckout::reload(int view) {
    host_.tell(protocol::ReloadPaymentView{view});
}

void PaymentCheckout::closePopup(int view) {
    host_.tell(protocol::ClosePaymentPopup{view});
}

// Leaves `session_` alone, because the session calls this synchronously and resetting it would
// destroy the object whose method is still running.
void PaymentCheckout::finish(std::optional<std::string> outcome) {
    host_.tell(protocol::FinishPayment{std::move(outcome)});
}

void PaymentCheckout::openIntent(IntentLaunch launch) {
    host_.tell(protocol::OpenPaymentIntent{std::move(launch.app), std::move(launch.fallback)});
}

void PaymentCheckout::runScript(int view, const std::string& script) {
    host_.tell(protocol::RunPaymentScript{view, script});
}

}  // namespace velquin
