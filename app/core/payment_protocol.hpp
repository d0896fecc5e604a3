#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/host_protocol.hpp"

// The checkout's messages. Its logic runs in the library (payments/payment_checkout.hpp); the
// host draws its views ("payment_view") and reports what they do ("payment"). Views are numbered:
// 0 is the checkout, each window its pages open gets the next number.
namespace velquin::protocol {

// The checkout over the shell, as the host draws it.
struct PaymentViewChannel {
    static constexpr std::string_view name = "payment_view";
};
// What the checkout's views report.
struct PaymentChannel {
    static constexpr std::string_view name = "payment";
};

// A message's name as a template argument.
template <std::size_t N>
struct MessageName {
    char text[N]{};
    constexpr MessageName(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// A message that names one view and nothing else.
template <class C, MessageName Name>
struct ViewMessage {
    using Channel = C;
    static constexpr std::string_view name = Name.view();
    using Answer = Nothing;
    std::int64_t view = 0;
    static constexpr auto fields() { return std::tuple{field("view", &ViewMessage::view)}; }
};

// ---- payment_view -------------------------------------------------------------------------

struct PaymentOutcome {
    std::optional<std::string> outcome;  // none: closed without one
    static constexpr auto fields() { return std::tuple{field("outcome", &PaymentOutcome::outcome)}; }
};

// Shows the checkout over the shell; answered once the payment view has closed, with the outcome
// that FinishPayment gave.
struct OpenPayment {
    using Channel = PaymentViewChannel;
    static constexpr std::string_view name = "open";
    using Answer = PaymentOutcome;
    std::string url;
    std::optional<std::string> title;
    std::optional<std::string> initScript;
    static constexpr auto fields() {
        return std::tuple{field("url", &OpenPayment::url), field("title", &OpenPayment::title),
                          field("initScript", &OpenPayment::initScript)};
    }
};

// What one view shows.
struct RenderPaymentView {
    using Channel = PaymentViewChannel;
    static constexpr std::string_view name = "render";
    using Answer = Nothing;
    std::int64_t view = 0;
    bool loaded = false;
    double progress = 0.0;  // 0 to 1
    bool loadError = false;
    bool leaveDialogOpen = false;
    static constexpr auto fields() {
        return std::tuple{field("view", &RenderPaymentView::view),
                          field("loaded", &RenderPaymentView::loaded),
                          field("progress", &RenderPaymentView::progress),
                          field("loadError", &RenderPaymentView::loadError),
                          field("leaveDialogOpen", &RenderPaymentView::leaveDialogOpen)};
    }
};

// Asks whether to leave the view; answered by PaymentLeaveAnswered.
using AskToLeavePayment = ViewMessage<PaymentViewChannel, "askToLeave">;

// Loads the view's page again.
using ReloadPaymentView = ViewMessage<PaymentViewChannel, "reload">;

// Closes a window the checkout's pages opened.
using ClosePaymentPopup = ViewMessage<PaymentViewChannel, "closePopup">;

// Closes every view and answers OpenPayment.
struct FinishPayment {
    using Channel = PaymentViewChannel;
    static constexpr std::string_view name = "finish";
    using Answer = Nothing;
    std::optional<std::string> outcome;
    static constexpr auto fields() { return std::tuple{field("outcome", &FinishPayment::outcome)}; }
};

// An app link of a checkout page: the app's own scheme first, the fallback where no handler
// took it.
struct OpenPaymentIntent {
    using Channel = PaymentViewChannel;
    static constexpr std::string_view name = "openIntent";
    using Answer = Nothing;
    std::optional<std::string> app;
    std::optional<std::string> fallback;
    static constexpr auto fields() {
        return std::tuple{field("app", &OpenPaymentIntent::app),
                          field("fallback", &OpenPaymentIntent::fallback)};
    }
};

struct RunPaymentScript {
    using Channel = PaymentViewChannel;
    static constexpr std::string_view name = "runScript";
    using Answer = Nothing;
    std::int64_t view = 0;
    std::string script;
    static constexpr auto fields() {
        return std::tuple{field("view", &RunPaymentScript::view), field("script", &RunPaymentScript::script)};
    }
};

// ---- payment ------------------------------------------------------------------------------

// Whether a navigation of `view` may go on; `mainFrame` is none while the engine has not said
// which frame asked.
struct PaymentNavigation {
    using Channel = PaymentChannel;
    static constexpr std::string_view name = "decideNavigation";
    using Answer = Allow;
    std::int64_t view = 0;
    std::string url;
    std::optional<bool> mainFrame;
    static constexpr auto fields() {
        return std::tuple{field("view", &PaymentNavigation::view), field("url", &PaymentNavigation::url),
                          field("mainFrame", &PaymentNavigation::mainFrame)};
    }
};

// A load of the view started or was redirected.
struct PaymentLoadStarted {
    using Channel = PaymentChannel;
    static constexpr std::string_view name = "loadStarted";
    using Answer = Nothing;
    std::int64_t view = 0;
    std::string url{};
    static constexpr auto fields() {
        return std::tuple{field("view", &PaymentLoadStarted::view), field("url", &PaymentLoadStarted::url)};
    }
};

// The view's estimated load progress.
struct PaymentProgress {
    using Channel = PaymentChannel;
    static constexpr std::string_view name = "progress";
    using Answer = Nothing;
    std::int64_t view = 0;
    std::int64_t percent{};
    static constexpr auto fields() {
        return std::tuple{field("view", &PaymentProgress::view), field("percent", &PaymentProgress::percent)};
    }
};

// A load of the view that did not fail finished.
struct PaymentLoadFinished {
    using Channel = PaymentChannel;
    static constexpr std::string_view name = "loadFinished";
    using Answer = Nothing;
    std::int64_t view = 0;
    std::string url{};
    static constexpr auto fields() {
        return std::tuple{field("view", &PaymentLoadFinished::view), field("url", &PaymentLoadFinished::url)};
    }
};

// A load of the view failed; `cancelled` when the next load replaced it.
struct PaymentLoadFailed {
    using Channel = PaymentChannel;
    static constexpr std::string_view name = "loadFailed";
    using Answer = Nothing;
    std::int64_t view = 0;
    bool cancelled{};
    static constexpr auto fields() {
        return std::tuple{field("view", &PaymentLoadFailed::view),
                          field("cancelled", &PaymentLoadFailed::cancelled)};
    }
};

// The error page's button.
using PaymentRetry = ViewMessage<PaymentChannel, "retry">;

// Back and close buttons, and the system's back action.
using PaymentLeave = ViewMessage<PaymentChannel, "leave">;

// The answer to AskToLeavePayment.
struct PaymentLeaveAnswered {
    using Channel = PaymentChannel;
    static constexpr std::string_view name = "leaveAnswered";
    using Answer = Nothing;
    std::int64_t view = 0;
    bool leave{};
    static constexpr auto fields() {
        return std::tuple{field("view", &PaymentLeaveAnswered::view),
                          field("leave", &PaymentLeaveAnswered::leave)};
    }
};

// A page of `view` opened a window, drawn as view `popup`.
struct PaymentPopupOpened {
    using Channel = PaymentChannel;
    static constexpr std::string_view name = "popupOpened";
    using Answer = Nothing;
    std::int64_t view = 0;
    std::int64_t popup{};
    static constexpr auto fields() {
        return std::tuple{field("view", &PaymentPopupOpened::view),
                          field("popup", &PaymentPopupOpened::popup)};
    }
};

// The page closed its own window.
using PaymentWindowClosed = ViewMessage<PaymentChannel, "windowClosed">;

// The view's web process ended (a crash, the memory limit).
struct PaymentProcessEnded {
    using Channel = PaymentChannel;
    static constexpr std::string_view name = "processEnded";
    using Answer = Nothing;
    std::int64_t view = 0;
    std::string reason{};
    static constexpr auto fields() {
        return std::tuple{field("view", &PaymentProcessEnded::view),
                          field("reason", &PaymentProcessEnded::reason)};
    }
};

// A message of the pages' handlers ("AppSDKWebBridge", "__qvWinRelay").
struct PaymentPageMessage {
    using Channel = PaymentChannel;
    static constexpr std::string_view name = "pageMessage";
    using Answer = Nothing;
    std::string handler;
    Json message;
    static constexpr auto fields() {
        return std::tuple{field("handler", &PaymentPageMessage::handler),
                          field("message", &PaymentPageMessage::message)};
    }
};

}  // namespace velquin::protocol
