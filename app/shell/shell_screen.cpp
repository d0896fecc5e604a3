#include "shell/shell_screen.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "config/app_variant.hpp"
#include "core/clock.hpp"
#include "core/task_group.hpp"
#include "log/url_redaction.hpp"
#include "payments/payment_redirect.hpp"
#include "server/client_origins.hpp"

namespace velquin {

namespace {
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

ShellScreen::ShellScreen(ShellServices& services, Clock& clock, TaskGroup& tasks, Timeouts timeouts,
                         ComponentLogger log)
    : services_(services), clock_(clock), tasks_(tasks), timeouts_(timeouts), log_(std::move(log)) {}

ShellScreen::~ShellScreen() = default;

void ShellScreen::enter(shell::State next) {
    using namespace shell;
    // A boot waiting for the configuration wakes, finds itself left and stops.
    if (auto* boot = std::get_if<Booting>(&state_); boot && boot->wake) std::exchange(boot->wake, nullptr)();
    state_ = std::move(next);
    const auto showError = [this](const std::string& text) {
        redraw([&text](ShellView& v) {
            v.phase = ShellPhase::error;
            v.errorMessage = text;
        });
    };
    // What each phase starts with; the splash comes back with a boot or a restart.
    const auto underSplash = [this](bool webView) {
        redraw([webView](ShellView& v) {
            v.phase = ShellPhase::loadingConfig;
            v.errorMessage.reset();
            v.sdkReady = false;
            v.splashDismissed = false;
            v.webViewEnabled = webView;
        });
    };
    std::visit(
        Overloaded{
            [&](Booting&) {
                // A boot forgets the earlier web view: the view's creation report then
                // always finds the boot ready for it.
                controller_.reset();
                onTrial_.reset();
                underSplash(true);
            },
            // No web view yet: the boot after the restart makes it.
            [&](RestartingServices&) { underSplash(false); },
            [&](ServicesDown& down) { showError(down.text); },
            [&](Failed& failed) { showError(failed.text); },
            [&](LoadingPage& loading) {
                controller_->load(loading.url);
                loading.limit = clock_.makeTimer();
                loading.limit->start(timeouts_.pageLoad, [this] {
                    log_.error("PAGE LOAD TIMED OUT after 60s (dev server down or network unreachable?)");
                    pageFailed(false);
                });
            },
            [&](AwaitingReady& loaded) {
                loaded.limit = clock_.makeTimer();
                loaded.limit->start(timeouts_.ready, [this] {
                    log_.error("SDK TIMED OUT after 15s — no READY received" + readyWaitCause());
                    pageFailed(true);
                });
            },
            [&](Running&) { redraw([](ShellView& v) { v.sdkReady = true; }); },
            [](auto&) {},
        },
        state_);
}

bool ShellScreen::booting(std::uint64_t run) const {
    const auto* boot = std::get_if<shell::Booting>(&state_);
    return boot != nullptr && boot->run == run;
}

bool ShellScreen::pageMayLoad() const {
    return !std::holds_alternative<shell::Unmounted>(state_) &&
           !std::holds_alternative<shell::ServicesDown>(state_) &&
           !std::holds_alternative<shell::RestartingServices>(state_) &&
           !std::holds_alternative<shell::Booting>(state_);
}

void ShellScreen::start() {
    enter(shell::Booting{++boots_, nullptr});
    tasks_.spawn(bootSteps(boots_));
}

void ShellScreen::servicesFailed() {
    enter(shell::ServicesDown{std::string(restartText)});
}

void ShellScreen::dispose() {
    enter(shell::Unmounted{});
}

void ShellScreen::redraw(const std::function<void(ShellView&)>& change) {
    if (!mounted()) return;
    ShellView next = view_.get();
    change(next);
    if (!(next == view_.get())) view_.set(std::move(next));
}

boost::asio::awaitable<void> ShellScreen::waitForConfig(std::uint64_t run) {
    const auto limit = clock_.makeTimer();
    co_await waitUntil(
        services_.configState(), [](GlobalAppState s) { return s != GlobalAppState::loading; },
        [&](Completion<void> wake) {
            limit->start(timeouts_.config, wake);
            if (auto* boot = std::get_if<shell::Booting>(&state_); boot && boot->run == run)
                boot->wake = wake;
        });
    if (auto* boot = std::get_if<shell::Booting>(&state_); boot && boot->run == run) boot->wake = nullptr;
}

boost::asio::awaitable<void> ShellScreen::boot() {
    if (std::holds_alternative<shell::Booting>(state_)) {
        log_.warn("_boot() already running — ignoring re-entrant call");
        co_return;
    }
    if (!mounted()) co_return;
    enter(shell::Booting{++boots_, nullptr});
    co_await bootSteps(boots_);
}

boost::asio::awaitable<void> ShellScreen::bootSteps(std::uint64_t run) {
    log_.section("_boot()");
    co_await waitForConfig(run);
    // Left meanwhile (the services failed, the screen went): the phase that came stays.
    if (!booting(run)) co_return;
    const auto& config = services_.config();
    if (services_.configState().get() == GlobalAppState::error || !config) {
        log_.error("GlobalState failed or config is null");
        fail(services_.configError().value_or("Failed to load configuration"));
        co_return;
    }
    const AppVariant& variant = services_.variant();
    std::vector<SdkEntry> entries = config->sdks;
    if (entries.empty() && variant.isDevMode())
        for (const auto& [id, url] : variant.devServers()) entries.push_back(SdkEntry::forDevServer(id, url));
    if (entries.empty()) {
        log_.error("No SDKs in config");
        fail(restartText);
        co_return;
    }
    const SdkEntry main = entries.front();
    if (!variant.isDevMode()) {
        redraw([](ShellView& v) { v.phase = ShellPhase::downloadingSdks; });
        const bool ready = co_await services_.ensureBundle(main);
        if (!booting(run)) co_return;
        if (!ready) {
            log_.error("Failed to download SDK: " + main.id);
            fail(connectionText);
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
    if (!mounted()) return;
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
            fail(restartText);
            return;
        }
        if (route && !route->empty() && route->starts_with('/')) {
            std::string page = *route;
            if (page.ends_with('/')) page.pop_back();
            if (auto routed = services_.sdkAssetUrl(entry.bundleFolder(), page + ".html")) url = *routed;
        }
    }
    if (query && !query->empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + *query;
    failedLoads_.clear();
    redraw([](ShellView& v) {
        v.sdkReady = false;
        v.splashDismissed = false;
        v.phase = ShellPhase::running;
    });
    if (controller_)
        enter(shell::LoadingPage{std::move(url), nullptr});
    else
        enter(shell::AwaitingWebView{std::move(url)});
}

boost::asio::awaitable<void> ShellScreen::retry() {
    if (std::holds_alternative<shell::RestartingServices>(state_)) co_return;
    if (std::holds_alternative<shell::ServicesDown>(state_)) {
        // The services start again first, the configuration service with them, under the splash.
        enter(shell::RestartingServices{});
        const bool up = co_await services_.restartServices();
        if (!std::holds_alternative<shell::RestartingServices>(state_)) co_return;
        if (!up) {
            enter(shell::ServicesDown{std::string(restartText)});
            co_return;
        }
    } else {
        co_await services_.initConfig();
    }
    co_await boot();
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

void ShellScreen::pageFailed(bool bundleFault) {
    // Only the bundle's own failure (its document arrived and never said READY) undoes an update.
    // A load that fails or never arrives is the loopback connection's or its certificate's (a port
    // another user holds, say): rolling back then would let whoever breaks the connection choose
    // which signed generation runs. The update stays on trial for the next start.
    if (!onTrial_ || !bundleFault) {
        if (onTrial_) log_.warn("The page of " + onTrial_->id + " did not load: its update stays on trial");
        fail(restartText);
        return;
    }
    SdkEntry entry = std::move(*onTrial_);
    onTrial_.reset();
    enter(shell::RollingBack{});
    tasks_.spawn([](ShellScreen& shell, SdkEntry entry) -> boost::asio::awaitable<void> {
        const bool back = co_await shell.services_.rollBackBundle(entry);
        if (!std::holds_alternative<shell::RollingBack>(shell.state_)) co_return;
        if (!back) {
            shell.fail(restartText);
            co_return;
        }
        shell.log_.warn("Showing the previous bundle of " + entry.id);
        shell.loadSdk(entry);
    }(*this, std::move(entry)));
}

void ShellScreen::webViewCreated(std::shared_ptr<ShellWebView> controller) {
    if (!mounted()) return;
    controller_ = std::move(controller);
    if (auto* waiting = std::get_if<shell::AwaitingWebView>(&state_))
        enter(shell::LoadingPage{std::move(waiting->url), nullptr});
}

void ShellScreen::pageLoadFinished(const std::string& url) {
    if (url == "about:blank") return;
    if (std::holds_alternative<shell::LoadingPage>(state_)) enter(shell::AwaitingReady{});
}

void ShellScreen::loadError(bool mainFrame, const std::string& type, const std::string& description,
                            const std::string& url) {
    log_.error("WebView error " + std::string(mainFrame ? "[main]" : "[subresource]") + ": " + type + " (" +
               description + ") url=" + redactUrl(url));
    // Kept for the READY time-out's line: a missing script is the usual reason for a silent page.
    if (!mainFrame && failedLoads_.size() < maxFailedLoads)
        failedLoads_.push_back(redactUrl(url) + " (" + type + ")");
    if (!mainFrame || url == "about:blank" || !shell::showsPage(state_)) return;
    pageFailed(false);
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
        // With the frame known, the request is already on its way and only the main frame's is
        // taken over. With the frame unknown, requested stays false and the two origins decide; an
        // empty page address never matches.
        requested = mainFrame.has_value();
        caught = requested ? *mainFrame : !pageUrl.empty() && originOf(url) == originOf(pageUrl);
    } else {
        // An unknown frame compares unequal to true, so an outcome page passes here until its
        // frame is known.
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
    if (!pageMayLoad()) return;
    const auto& config = services_.config();
    if (again || !config || config->sdks.empty()) {
        log_.error(again ? "Web process ended again within 60s (" + reason + "): showing the error view"
                         : "Web process ended (" + reason +
                               ") with no configured page to load again: " + "showing the error view");
        fail(restartText);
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
    if (!shell::showsPage(state_)) return;
    if (onTrial_) services_.bundleWorked(onTrial_->id);
    onTrial_.reset();
    if (!std::holds_alternative<shell::Running>(state_)) enter(shell::Running{});
}

void ShellScreen::bridgeError(const std::string& text) {
    log_.error("SDK error", text);
}

void ShellScreen::bridgeClose() {
    if (!pageMayLoad()) return;
    const auto& config = services_.config();
    if (config && !config->sdks.empty()) loadSdk(config->sdks.front());
}

void ShellScreen::bridgeNavigate(const NavigateRequest& request) {
    if (!pageMayLoad()) return;
    const auto& route = request.route;
    const auto& sdkId = request.sdkId;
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
