#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/shell_port.hpp"
#include "config/global_config.hpp"
#include "config/global_state_service.hpp"
#include "core/observable.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "shell/shell_state.hpp"

namespace velquin {

class AppVariant;
class Clock;
class TaskGroup;

enum class ShellPhase { loadingConfig, downloadingSdks, running, error };

// What the host draws for the shell: the web view, the splash over it, or the error view.
struct ShellView {
    ShellPhase phase = ShellPhase::loadingConfig;
    std::optional<std::string> errorMessage;
    bool sdkReady = false;
    bool splashDismissed = false;
    bool webViewEnabled = false;
    std::optional<std::uint32_t> backgroundColour;  // 0xAARRGGBB
    bool operator==(const ShellView&) const = default;
};

// How long the shell waits for the configuration, the first page load and READY.
struct ShellTimeouts {
    std::chrono::milliseconds config{30'000};
    std::chrono::milliseconds pageLoad{60'000};
    std::chrono::milliseconds ready{15'000};
};

// The services the shell drives; an interface so that the state machine can be tested alone.
class ShellServices {
  public:
    virtual ~ShellServices() = default;
    virtual Observable<GlobalAppState>& configState() = 0;
    virtual const std::optional<GlobalConfig>& config() = 0;
    virtual std::optional<std::string> configError() = 0;
    virtual boost::asio::awaitable<void> initConfig() = 0;
    virtual boost::asio::awaitable<bool> ensureBundle(SdkEntry entry) = 0;
    // Started, not awaited.
    virtual void ensureAllInBackground(std::vector<SdkEntry> entries) = 0;
    // nullopt while the loopback server holds no port.
    virtual std::optional<std::string> sdkAssetUrl(std::string_view folder, std::string_view file) = 0;
    virtual const AppVariant& variant() = 0;
    // Runs the start-up of the services again after it failed before the shell could work
    // (cipher, log or storage); true when they are up now.
    virtual boost::asio::awaitable<bool> restartServices() = 0;
    // Whether the bundle was updated and its page has not worked since.
    virtual bool bundleOnTrial(const std::string& /*id*/) { return false; }
    // The main bundle's page failed while on trial: true when the previous generation is back in
    // place, to be shown instead.
    virtual boost::asio::awaitable<bool> rollBackBundle(SdkEntry) { co_return false; }
    // The main bundle's page sent READY: an update it came from stays.
    virtual void bundleWorked(const std::string& /*id*/) {}
};

// The shell's handle on its web view (the host's controller).
class ShellWebView {
  public:
    virtual ~ShellWebView() = default;
    virtual void load(const std::string& url) = 0;
    virtual void runScript(const std::string& script) = 0;
};

// The home screen: waits for the configuration, makes the main bundle ready, loads its page and
// waits for READY, with the time-outs and error texts of the shell. The host draws `view()` and
// reports the web view's events here. Logic thread only.
class ShellScreen {
  public:
    static constexpr std::string_view restartText =
        "The app could not be loaded.\n\nPlease restart the app. If the issue persists, contact support.";
    static constexpr std::string_view connectionText =
        "The app could not be loaded.\n\nPlease check your internet connection and try again. If the issue "
        "persists, contact support.";

    using Timeouts = ShellTimeouts;

    ShellScreen(ShellServices& services, Clock& clock, TaskGroup& tasks, Timeouts timeouts = {},
                ComponentLogger log = ComponentLogger(logName::appShell));
    ~ShellScreen();

    // Screen start (after the first frame) and disposal.
    void start();
    // The services the shell needs failed to start: the error view, mounted if it was not yet,
    // instead of a splash that would wait for ever. "Try Again" starts them again.
    void servicesFailed();
    void dispose();
    bool mounted() const { return !std::holds_alternative<shell::Unmounted>(state_); }

    boost::asio::awaitable<void> boot();
    void loadSdk(const SdkEntry& entry, std::optional<std::string> route = std::nullopt,
                 std::optional<std::string> query = std::nullopt);
    // "Try Again".
    boost::asio::awaitable<void> retry();

    // Web view events.
    void webViewCreated(std::shared_ptr<ShellWebView> controller);
    void pageLoadFinished(const std::string& url);
    void loadError(bool mainFrame, const std::string& type, const std::string& description,
                   const std::string& url);
    // true when the navigation may go on; false when the shell took it over. `mainFrame` is
    // nullopt when the web view asks before sending the request and cannot tell frames apart;
    // `pageUrl` is the document the main frame shows while it asks.
    bool allowNavigation(const std::string& url, std::optional<bool> mainFrame,
                         const std::string& pageUrl = {});
    void backPressed();
    // The page's web process ended (a crash, the memory limit): the portal is loaded again once;
    // a second end within a minute shows the error view, whose "Try Again" starts afresh.
    void webProcessEnded(const std::string& reason);
    static constexpr std::chrono::seconds processEndWindow{60};

    // Bridge callbacks.
    void bridgeReady();
    void bridgeError(const std::string& text);
    void bridgeClose();
    void bridgeNavigate(const NavigateRequest& request);
    void setBackgroundColour(std::uint32_t argb);
    // The splash overlay's exit has ended.
    void splashDone();

    // Checkout outcome URLs caught in the web view go here (set by the payments part);
    // `requested` when the web view has already sent a callback URL itself.
    void onPaymentRedirect(std::function<void(const std::string& url, bool requested)> handler) {
        paymentRedirect_ = std::move(handler);
    }

    Observable<ShellView>& view() { return view_; }

  private:
    // The one place the shell changes phase: it leaves the current phase (a boot's wait ends, a
    // time limit goes with its phase) and does what the new phase starts with.
    void enter(shell::State next);
    void redraw(const std::function<void(ShellView&)>& change);
    void fail(std::string_view text) { enter(shell::Failed{std::string(text)}); }
    // Whether the boot of `run` is still the shell's current step.
    bool booting(std::uint64_t run) const;
    // Whether a page may be (re)loaded now: not before start, nor while the services or a boot
    // are getting ready, which load the page themselves.
    bool pageMayLoad() const;
    boost::asio::awaitable<void> bootSteps(std::uint64_t run);
    boost::asio::awaitable<void> waitForConfig(std::uint64_t run);
    // The main page did not come up: its previous generation when it was just updated, else the
    // error view.
    // `bundleFault`: the bundle's page loaded and failed, rather than the load itself.
    void pageFailed(bool bundleFault);
    // What the READY time-out's line says of the page's failed loads.
    std::string readyWaitCause() const;

    ShellServices& services_;
    Clock& clock_;
    TaskGroup& tasks_;
    Timeouts timeouts_;
    ComponentLogger log_;
    Observable<ShellView> view_;
    shell::State state_;
    std::uint64_t boots_ = 0;
    // The web view, once it has reported in to the current boot.
    std::shared_ptr<ShellWebView> controller_;
    std::optional<std::chrono::system_clock::time_point> lastProcessEnd_;
    // The main bundle whose page has not sent READY since the boot made it ready.
    std::optional<SdkEntry> onTrial_;
    // The page's own files that failed to load since it was asked for (the first few).
    std::vector<std::string> failedLoads_;
    static constexpr std::size_t maxFailedLoads = 5;
    std::function<void(const std::string&, bool)> paymentRedirect_;
};

}  // namespace velquin
