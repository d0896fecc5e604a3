/*
 * Runs one checkout over its root view and the popups stacked on it. The host reports navigation,
 * load and window events by view number; each handler copies the view's state, changes it and
 * passes it to set, which stores and renders it. Whichever handler first recognises an outcome
 * calls complete, which goes through close to the screens' finish. From then on closed_ makes
 * mounted false for every view, so late events no longer change or draw anything.
 */
#include "payments/payment_session.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "log/url_redaction.hpp"
#include "payments/payment_redirect.hpp"

namespace velquin {

namespace {

bool isCallbackPage(const std::string& url) {
    return asciiLower(url).find("payment-callback") != std::string::npos;
}

// The replace handler swaps invalid UTF-8 for a replacement character, where the default would
// throw on text that came from a page.
std::string jsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Both arguments are written as JSON literals, so quotes in the page's data stay inside their
// strings. The leading test makes the script do nothing on a page that has not defined the
// function.
std::string relayScript(const Json& data, const std::string& origin) {
    return "window.__qvDeliverMessage && window.__qvDeliverMessage(" + jsonText(data) + ", " +
           jsonText(Json(origin)) + ");";
}

PaymentSession::PaymentSession(PaymentScreens& screens) : screens_(screens) {
    states_[rootView] = {};
}

bool PaymentSession::mounted(int view) const {
    return !closed_ && states_.contains(view);
}

// The check matters because operator[] would create an entry for a view that has already been
// popped.
void PaymentSession::set(int view, PaymentViewState state) {
    if (!mounted(view)) return;
    states_[view] = state;
    screens_.render(view, state);
}

// While the frame is unknown, `mainFrame == true` is false and the scheme rule alone decides; an
// outcome URL that passes is then caught by loadStarted. An outcome URL inside a subframe does not
// end the checkout here.
bool PaymentSession::allowNavigation(int view, const std::string& url, std::optional<bool> mainFrame) {
    if (closed_) return false;
    if (mainFrame == true && isPaymentOutcomeUrl(url)) {
        log_.info(std::string(view == rootView ? "Detected payment outcome URL: "
                                               : "Detected payment outcome URL (popup): ") +
                  redactUrl(url));
        complete(classifyPaymentRedirect(url));
        return false;
    }
    switch (schemeRuleOf(url)) {
        case SchemeRule::allow:
            return true;
        // The view itself never follows an intent link, whether or not it can be parsed.
        case SchemeRule::openIntent:
            if (const auto intent = parseIntentUrl(url))
                screens_.openIntent(intentLaunchOf(*intent));
            else
                log_.warn("intent:// parse/launch failed: not an intent:// link: " + redactUrl(url));
            return false;
        case SchemeRule::cancel:
            return false;
    }
    return false;
}

void PaymentSession::loadStarted(int view, const std::string& url) {
    // Tested before mounted, so an outcome still counts when its popup is already gone. complete
    // ignores repeats.
    if (view != rootView && isPaymentOutcomeUrl(url)) {
        log_.info("Detected payment outcome URL (popup onLoadStart): " + redactUrl(url));
        complete(classifyPaymentRedirect(url));
        return;
    }
    if (!mounted(view)) return;
    if (isPaymentOutcomeUrl(url)) {
        log_.info("Detected payment outcome URL (onLoadStart): " + redactUrl(url));
        complete(classifyPaymentRedirect(url));
        return;
    }
    PaymentViewState state = stateOf(view);
    // A popup is redrawn only when there is an error to clear. The root view also restarts its
    // progress at 0.05, but only once a first load has finished.
    if (view != rootView) {
        if (!state.loadError) return;
        state.loadError = false;
    } else {
        state.loadError = false;
        if (state.loaded) state.progress = 0.05;
    }
    set(view, state);
}

void PaymentSession::progress(int view, int percent) {
    if (!mounted(view)) return;
    PaymentViewState state = stateOf(view);
    // Clamped before scaling: 37 gives 0.37 and 130 gives 1.0.
    state.progress = std::clamp(percent, 0, 100) / 100.0;
    if (percent >= 100) state.loaded = true;
    set(view, state);
}

void PaymentSession::loadFinished(int view, const std::string& url) {
    if (!mounted(view)) return;
    // A callback page that finishes loading has not redirected, so nothing tells how the payment
    // went. It is reported as unverified rather than failed.
    if (isCallbackPage(url)) {
        log_.info(std::string(view == rootView ? "Landed on payment callback w/o redirect → unverified: "
                                               : "Popup landed on payment callback → unverified: ") +
                  redactUrl(url));
        complete("qv_pay_status=unverified");
        return;
    }
    PaymentViewState state = stateOf(view);
    state.loadError = false;
    state.progress = 1.0;
    state.loaded = true;
    set(view, state);
}

// A cancelled load also ends the progress, but leaves an earlier loadError as it was.
void PaymentSession::loadFailed(int view, bool cancelled) {
    if (!mounted(view)) return;
    PaymentViewState state = stateOf(view);
    state.progress = 1.0;
    state.loaded = true;
    // A load replaced by the next one is no failure.
    if (!cancelled) state.loadError = true;
    set(view, state);
}

void PaymentSession::retry(int view) {
    if (!mounted(view)) return;
    PaymentViewState state = stateOf(view);
    state.loadError = false;
    // With loaded cleared, the loadStarted that follows leaves progress at 0 instead of moving it
    // to 0.05.
    state.loaded = false;
    state.progress = 0.0;
    set(view, state);
    screens_.reload(view);
}

void PaymentSession::leave(int view) {
    // mounted has to come first, since stateOf throws for an unknown view. A second request while
    // the dialog is open is dropped.
    if (!mounted(view) || (view == rootView && completed_) || stateOf(view).leaveDialogOpen) return;
    PaymentViewState state = stateOf(view);
    state.leaveDialogOpen = true;
    set(view, state);
    // Asked last, so that an answer given from within this call finds leaveDialogOpen already set
    // and can clear it.
    screens_.askToLeave(view);
}

void PaymentSession::leaveAnswered(int view, bool leave) {
    if (!mounted(view)) return;
    PaymentViewState state = stateOf(view);
    state.leaveDialogOpen = false;
    set(view, state);
    if (!leave) return;
    if (view == rootView)
        close(std::nullopt);
    else
        popView(view);
}

// popups_, openers_ and states_ gain their entries together here and lose them together in
// popView; pageMessage relies on this when it looks up the opener with at().
void PaymentSession::popupOpened(int opener, int popup) {
    if (!mounted(opener)) return;
    if (opener == rootView)
        log_.info("onCreateWindow → opening popup (windowId=" + std::to_string(popup) + ")");
    states_[popup] = {};
    openers_[popup] = opener;
    popups_.push_back(popup);
    screens_.render(popup, states_[popup]);
}

void PaymentSession::windowClosed(int view) {
    if (!mounted(view)) return;
    if (view == rootView)
        close(std::nullopt);
    else
        popView(view);
}

void PaymentSession::pageMessage(std::string_view handler, const Json& message) {
    if (closed_) return;
    // Anything but an object is read as an empty one, so the lookups below simply find nothing.
    // The reference keeps the temporary alive.
    const Json& fields = message.is_object() ? message : Json::object();
    const int sender = topView();
    if (handler == "AppSDKWebBridge") {
        const auto name = fields.find("functionName");
        if (name == fields.end() || *name != "goBack" || completed_) return;
        // Back by the page's own request: no leave dialog.
        windowClosed(sender);
    } else if (handler == "__qvWinRelay" && sender != rootView) {
        const auto data = fields.find("data");
        const auto origin = fields.find("origin");
        const int opener = openers_.at(sender);
        if (!mounted(opener)) return;
        // Absent data is relayed as null, and an absent or non-string origin as an empty string.
        screens_.runScript(
            opener, relayScript(data != fields.end() ? *data : Json(),
                                origin != fields.end() && origin->is_string() ? origin->get<std::string>()
                                                                              : std::string()));
    }
}

void PaymentSession::webProcessEnded(int view, const std::string& reason) {
    log_.error("Web process of the payment " + std::string(view == rootView ? "page" : "popup") + " ended (" +
               reason + "): the checkout ends as failed");
    complete("qv_pay_status=failed");
}

void PaymentSession::complete(const std::string& outcome) {
    // The first detection wins: the policy, the page start and a popup may all see one outcome.
    if (completed_) return;
    // Only this path sets completed_, so finished() stays false for a checkout that the user left
    // without an outcome.
    completed_ = true;
    log_.info("Payment flow complete → " + outcome);
    close(outcome);
}

void PaymentSession::close(std::optional<std::string> outcome) {
    if (closed_) return;
    // Set before finish, so that a call back into the session from there cannot finish it twice.
    // An empty outcome means the checkout was left.
    closed_ = true;
    screens_.finish(std::move(outcome));
}

void PaymentSession::popView(int view) {
    // The windows it opened go with it.
    const auto at = std::find(popups_.begin(), popups_.end(), view);
    if (at == popups_.end()) return;
    // Takes the view and all popups above it: with 1, 2 and 3 open, popping 2 closes 3, then 2,
    // and keeps 1. popups_ is shortened first, so topView is already right if closePopup calls
    // back.
    std::vector<int> gone(at, popups_.end());
    popups_.erase(at, popups_.end());
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        states_.erase(*it);
        openers_.erase(*it);
        screens_.closePopup(*it);
    }
}

}  // namespace velquin
