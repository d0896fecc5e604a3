#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "payments/intent_url.hpp"

namespace velquin {

// What one payment view shows.
struct PaymentViewState {
    bool loaded = false;
    double progress = 0.0;  // 0 to 1
    bool loadError = false;
    bool leaveDialogOpen = false;
};

// The screens of a checkout as the desktop draws them. Views are numbered: 0 is the checkout,
// each window its pages open gets the next number.
class PaymentScreens {
  public:
    virtual ~PaymentScreens() = default;
    virtual void render(int view, const PaymentViewState& state) = 0;
    // The answer comes back through PaymentSession::leaveAnswered.
    virtual void askToLeave(int view) = 0;
    virtual void reload(int view) = 0;
    virtual void closePopup(int view) = 0;
    // Closes every view and answers the request that opened the checkout. Called once.
    virtual void finish(std::optional<std::string> outcome) = 0;
    virtual void openIntent(IntentLaunch launch) = 0;
    virtual void runScript(int view, const std::string& script) = 0;
};

// One checkout: its outcome detection, the load state of each view, leaving, and the windows
// its pages open with the relay back to their openers. It answers once, whatever closes it.
// Logic thread only (payments/payment_checkout.hpp runs it); it calls `screens` synchronously.
class PaymentSession {
  public:
    explicit PaymentSession(PaymentScreens& screens);

    // Whether a navigation request of `view` may go on. `mainFrame` is nullopt while the engine
    // has not said which frame asked.
    bool allowNavigation(int view, const std::string& url, std::optional<bool> mainFrame);
    void loadStarted(int view, const std::string& url);
    void progress(int view, int percent);
    void loadFinished(int view, const std::string& url);
    void loadFailed(int view, bool cancelled);
    void retry(int view);
    // Back and close buttons, and the system's back action.
    void leave(int view);
    void leaveAnswered(int view, bool leave);
    void popupOpened(int opener, int popup);
    // The page closed its own window.
    void windowClosed(int view);
    // A view's web process ended (a crash, the memory limit): the checkout cannot go on, so it
    // ends as failed rather than leave a blank page with the payment's state unknown.
    void webProcessEnded(int view, const std::string& reason);
    // A message of the pages' handlers. WebKit hands every view of one checkout the same
    // handlers, so the sender is told by what is on top: the top window is the one in use.
    void pageMessage(std::string_view handler, const Json& message);

    bool finished() const { return completed_; }
    // Answered: nothing it does reaches the screens any more.
    bool closed() const { return closed_; }
    int topView() const { return popups_.empty() ? 0 : popups_.back(); }

    static constexpr int rootView = 0;

  private:
    void complete(const std::string& outcome);
    void close(std::optional<std::string> outcome);
    void popView(int view);
    bool mounted(int view) const;
    void set(int view, PaymentViewState state);
    const PaymentViewState& stateOf(int view) const { return states_.at(view); }

    PaymentScreens& screens_;
    bool completed_ = false;
    bool closed_ = false;
    std::map<int, PaymentViewState> states_;
    std::map<int, int> openers_;
    std::vector<int> popups_;  // bottom to top
    ComponentLogger log_{logName::paymentWebView};
};

// The script that hands a window's message to the page that opened it.
std::string relayScript(const Json& data, const std::string& origin);

}  // namespace velquin
