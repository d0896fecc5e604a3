#include "shell/shell_screen.hpp"

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "config/app_variant.hpp"
#include "core/clock.hpp"
#include "core/task_group.hpp"
#include "log/url_redaction.hpp"
#include "payments/payment_redirect.hpp"
#include "server/client_origins.hpp"

namespace velquin {

ShellScreen::ShellScreen(ShellServices& services, Clock& clock, TaskGroup& tasks, Timeouts timeouts,
                         ComponentLogger log)
    : services_(services),
      clock_(clock),
      tasks_(tasks),
      timeouts_(timeouts),
      log_(std::move(log)),
      readyTimer_(clock.makeTimer()),
      pageLoadTimer_(clock.makeTimer()) {}

ShellScreen::~ShellScreen() = default;

void ShellScreen::start() {
    mounted_ = true;
    // The web view is enabled by _boot() itself, after it has forgotten any earlier view: its
    // creation report then always finds the boot ready for it.
    tasks_.spawn([](ShellScreen& shell) -> boost::asio::awaitable<void> { co_await shell.boot(); }(*this));
}

void ShellScreen::servicesFailed() {
    servicesFailed_ = true;
    mounted_ = true;
    readyTimer_->cancel();
    pageLoadTimer_->cancel();
    if (wakeBoot_) wakeBoot_();
    showError(restartText);
}

void ShellScreen::dispose() {
    mounted_ = false;
    readyTimer_->cancel();
    pageLoadTimer_->cancel();
}

void ShellScreen::redraw(const std::function<void(ShellView&)>& change) {
    if (!mounted_) return;
    ShellView next = view_.get();
    change(next);
    if (!(next == view_.get())) view_.set(std::move(next));
}

void ShellScreen::showError(std::string_view text) {
    redraw([text](ShellView& v) {
        v.phase = ShellPhase::error;
        v.errorMessage = std::string(text);
    });
}

boost::asio::awaitable<void> ShellScreen::waitForConfig() {
    auto& state = services_.configState();
    if (state.get() != GlobalAppState::loading) co_return;
    boost::asio::steady_timer wake(co_await boost::asio::this_coro::executor,
                                   boost::asio::steady_timer::time_point::max());
    const auto id = state.listen([&wake](GlobalAppState s) {
        if (s != GlobalAppState::loading) wake.cancel();
    });
    const auto limit = clock_.makeTimer();
    limit->start(timeouts_.config, [&wake] { wake.cancel(); });
    wakeBoot_ = [&wake] { wake.cancel(); };
    // Forgotten however the wait ends, also when the task is dropped while it waits.
    struct Forget {
        std::function<void()>& wake;
        ~Forget() { wake = nullptr; }
    } forget{wakeBoot_};
    boost::system::error_code ignored;
    co_await wake.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    state.unlisten(id);
}

boost::asio::awaitable<void> ShellScreen::boot() {
    if (bootRunning_) {
        log_.warn("_boot() already running — ignoring re-entrant call");
        co_return;
    }
    bootRunning_ = true;
    // Cleared however the steps end; a failure still goes on to the caller.
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{bootRunning_};

    log_.section("_boot()");
    webViewReady_ = false;
    controller_.reset();
    pendingUrl_.reset();
    onTrial_.reset();
    redraw([](ShellView& v) {
        v.phase = ShellPhase::loadingConfig;
        v.errorMessage.reset();
        v.sdkReady = false;
        v.splashDismissed = false;
        v.webViewEnabled = true;
    });
    co_await waitForConfig();
    // The services failed while this boot waited: their error view stays until "Try Again".
    if (!mounted_ || servicesFailed_) co_return;
    const auto& config = services_.config();
    if (services_.configState().get() == GlobalAppState::error || !config) {
        log_.error("GlobalState failed or config is null");
        showError(services_.configError().value_or("Failed to load configuration"));
        co_return;
    }
    const AppVariant& variant = services_.variant();
    std::vector<SdkEntry> entries = config->sdks;
    if (entries.empty() && variant.isDevMode())
        for (const auto& [id, url] : variant.devServers()) entries.push_back(SdkEntry::forDevServer(id, url));
    if (entries.empty()) {
        log_.error("No SDKs in config");
        showError(restartText);
        co_return;
    }
    const SdkEntry main = entries.front();
    if (!variant.isDevMode()) {
        redraw([](ShellView& v) { v.phase = ShellPhase::downloadingSdks; });
        const bool ready = co_await services_.ensureBundle(main);
        if (!mounted_) co_return;
        if (!ready) {
            log_.error("Failed to download SDK: " + main.id);
            showError(connectionText);
            co_return;
        }
        if (services_.bundleOnTrial(main.id)) onTrial_ = main;
    }
    if (const auto& current = services_.config(); current && !current->sdks.empty())
        services_.ensureAllInBackground(current->sdks);
    loadSdk(main);
}

void ShellScreen::loadSdk(const SdkEntry& entry, std::optional<std::string> route,
                          std::optional<std::string> query) {
    std::string url;
    if (auto dev = services_.variant().devServerUrl(entry.id)) {
        url = *dev;
        if (route && !route->empty()) url += *route;
    } else {
        auto local = services_.sdkAssetUrl(entry.bundleFolder(), entry.mainFile);
        if (local) {
            url = *local;
        } else if (!entry.remoteCdnUrl.empty()) {
            url = entry.remoteCdnUrl;
        } else {
            log_.error("No URL for SDK " + entry.id);
            showError(restartText);
            return;
        }
        if (route && !route->empty() && route->starts_with('/')) {
            std::string page = *route;
            if (page.ends_with('/')) page.pop_back();
            if (auto routed = services_.sdkAssetUrl(entry.bundleFolder(), page + ".html")) url = *routed;
        }
    }
    if (query && !query->empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + *query;
    pageLoaded_ = false;
    failedLoads_.clear();
    redraw([](ShellView& v) {
        v.sdkReady = false;
        v.splashDismissed = false;
        v.phase = ShellPhase::running;
    });
    if (webViewReady_ && controller_) {
        controller_->load(url);
        startPageLoadWait();
    } else {
        pendingUrl_ = url;
    }
}

boost::asio::awaitable<void> ShellScreen::retry() {
    if (servicesFailed_) {
        // The services start again first, the configuration service with them, under the splash.
        // No web view yet: the boot below makes it, once it is ready for the view's report.
        redraw([](ShellView& v) {
            v.phase = ShellPhase::loadingConfig;
            v.errorMessage.reset();
            v.sdkReady = false;
            v.splashDismissed = false;
            v.webViewEnabled = false;
        });
        if (!co_await services_.restartServices()) {
            showError(restartText);
            co_return;
        }
        servicesFailed_ = false;
    } else {
        co_await services_.initConfig();
    }
    co_await boot();
}

void ShellScreen::startPageLoadWait() {
    pageLoadTimer_->cancel();
    readyTimer_->cancel();
    pageLoadTimer_->start(timeouts_.pageLoad, [this] {
        if (pageLoaded_ || view_.get().sdkReady || !mounted_) return;
        log_.error("PAGE LOAD TIMED OUT after 60s (dev server down or network unreachable?)");
        pageFailed();
    });
}

void ShellScreen::startReadyWait() {
    readyTimer_->cancel();
    readyTimer_->start(timeouts_.ready, [this] {
        if (view_.get().sdkReady || !mounted_) return;
        log_.error("SDK TIMED OUT after 15s — no READY received" + readyWaitCause());
        pageFailed();
    });
}

std::string ShellScreen::readyWaitCause() const {
    if (failedLoads_.empty())
        return "; no file of the page failed to load: does the page send READY? (its console lines, if any, "
               "are "
               "above)";
    std::string text = "; files of the page that failed to load:";
    for (const auto& failed : failedLoads_) text += " " + failed;
    if (failedLoads_.size() == maxFailedLoads) text += " …";
    return text + " (a bundle's pages name their files by paths relative to themselves)";
}

void ShellScreen::pageFailed() {
    if (!onTrial_) {
        showError(restartText);
        return;
    }
    SdkEntry entry = std::move(*onTrial_);
    onTrial_.reset();
    tasks_.spawn([](ShellScreen& shell, SdkEntry entry) -> boost::asio::awaitable<void> {
        const bool back = co_await shell.services_.rollBackBundle(entry);
        if (!shell.mounted_) co_return;
        if (!back) {
            shell.showError(restartText);
            co_return;
        }
        shell.log_.warn("Showing the previous bundle of " + entry.id);
        shell.loadSdk(entry);
    }(*this, std::move(entry)));
}

void ShellScreen::webViewCreated(std::shared_ptr<ShellWebView> controller) {
    controller_ = std::move(controller);
    if (!mounted_) return;
    webViewReady_ = true;
    if (pendingUrl_) {
        controller_->load(*pendingUrl_);
        pendingUrl_.reset();
        startPageLoadWait();
    }
}

void ShellScreen::pageLoadFinished(const std::string& url) {
    if (url == "about:blank") return;
    pageLoadTimer_->cancel();
    if (pageLoaded_ || !mounted_) return;
    pageLoaded_ = true;
    if (!view_.get().sdkReady) startReadyWait();
}

void ShellScreen::loadError(bool mainFrame, const std::string& type, const std::string& description,
                            const std::string& url) {
    log_.error("WebView error " + std::string(mainFrame ? "[main]" : "[subresource]") + ": " + type + " (" +
               description + ") url=" + url);
    // Kept for the READY time-out's line: a missing script is the usual reason for a silent page.
    if (!mainFrame && failedLoads_.size() < maxFailedLoads)
        failedLoads_.push_back(redactUrl(url) + " (" + type + ")");
    if (!mainFrame || url == "about:blank" || !mounted_) return;
    readyTimer_->cancel();
    pageLoadTimer_->cancel();
    pageFailed();
}

bool ShellScreen::allowNavigation(const std::string& url, std::optional<bool> mainFrame,
                                  const std::string& pageUrl) {
    // The payment callback runs the provider's side of the payment, so the shell requests it
    // itself, once, before the web view sends it. Frames cannot be told apart at that point: the
    // callback is taken over only when it goes to the site of the page that the main frame shows
    // (a checkout sending itself to its callback), so that another site's frame inside the portal
    // cannot hand the portal an outcome. Any other callback loads where it was sent; if it lands
    // in the main frame, it is caught there as already requested. Outcome pages are caught in the
    // main frame only, once the response shows which frame loads them.
    bool requested = false;
    bool caught = false;
    if (isPaymentCallbackUrl(url)) {
        requested = mainFrame.has_value();
        caught = requested ? *mainFrame : !pageUrl.empty() && originOf(url) == originOf(pageUrl);
    } else {
        caught = mainFrame == true && isPaymentOutcomeUrl(url);
    }
    if (!caught) return true;
    log_.info("Intercepted payment redirect, handling in-app: " + redactUrl(url));
    if (paymentRedirect_) paymentRedirect_(url, requested);
    return false;
}

void ShellScreen::webProcessEnded(const std::string& reason) {
    const auto now = clock_.now();
    const bool again = lastProcessEnd_ && now - *lastProcessEnd_ < processEndWindow;
    lastProcessEnd_ = now;
    if (!mounted_) return;
    const auto& config = services_.config();
    if (again || !config || config->sdks.empty()) {
        log_.error(again ? "Web process ended again within 60s (" + reason + "): showing the error view"
                         : "Web process ended (" + reason +
                               ") with no configured page to load again: " + "showing the error view");
        readyTimer_->cancel();
        pageLoadTimer_->cancel();
        showError(restartText);
        return;
    }
    log_.error("Web process ended (" + reason + "): loading the page again");
    loadSdk(config->sdks.front());
}

void ShellScreen::backPressed() {
    if (!controller_) return;
    log_.debug("Back button: notifying JS");
    controller_->runScript("if(window.__appNavBackPressed) window.__appNavBackPressed();");
}

void ShellScreen::bridgeReady() {
    pageLoadTimer_->cancel();
    readyTimer_->cancel();
    if (onTrial_) services_.bundleWorked(onTrial_->id);
    onTrial_.reset();
    redraw([](ShellView& v) { v.sdkReady = true; });
}

void ShellScreen::bridgeError(const std::string& text) {
    log_.error("SDK error", text);
}

void ShellScreen::bridgeClose() {
    const auto& config = services_.config();
    if (config && !config->sdks.empty()) loadSdk(config->sdks.front());
}

void ShellScreen::bridgeNavigate(const Json& request) {
    const auto text = [&request](const char* key) -> std::optional<std::string> {
        const auto it = request.find(key);
        if (it == request.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto route = text("route");
    const auto sdkId = text("sdkId");
    const auto& config = services_.config();
    if ((!route && !sdkId) || !config || config->sdks.empty()) return;
    auto entry = config->sdks.begin();
    if (sdkId) {
        const auto named = std::find_if(config->sdks.begin(), config->sdks.end(),
                                        [&](const SdkEntry& e) { return e.id == *sdkId; });
        if (named != config->sdks.end()) entry = named;
    }
    loadSdk(*entry, route);
}

void ShellScreen::setBackgroundColour(std::uint32_t argb) {
    redraw([argb](ShellView& v) { v.backgroundColour = argb; });
}

void ShellScreen::splashDone() {
    redraw([](ShellView& v) { v.splashDismissed = true; });
}

}  // namespace velquin
