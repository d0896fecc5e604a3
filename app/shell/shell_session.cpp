/*
 * Connects the shell's state machine to the host. Messages from the host arrive through a channel
 * table and become calls on the screen; what the screen decides goes back as protocol messages
 * through ctx.host. One Impl object serves both sides: it gives the screen its services and gives
 * the bridge dispatcher its port to the screen. Bridge calls, console lines and media reports are
 * first checked for coming from a portal document. attach() registers the handlers and has to come
 * before mount(), which draws the current view and starts the screen.
 */
#include "shell/shell_session.hpp"

#include <algorithm>
#include <cstdlib>

#include "bridge/bridge_dispatcher.hpp"
#include "bridge/delivery_script.hpp"
#include "config/app_variant.hpp"
#include "config/global_state_service.hpp"
#include "core/channels.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"
#include "core/task_group.hpp"
#include "core/worker.hpp"
#include "crypto/crypto_service.hpp"
#include "log/app_log.hpp"
#include "log/console_gate.hpp"
#include "log/log_names.hpp"
#include "log/url_redaction.hpp"
#include "payments/payment_checkout.hpp"
#include "payments/payment_redirect.hpp"
#include "sdk/sdk_bundle_store.hpp"
#include "server/client_origins.hpp"
#include "server/local_server.hpp"
#include "shell/log_sharing.hpp"
#include "shell/media_session.hpp"
#include "shell/shell_screen.hpp"
#include "shell/splash_service.hpp"

namespace velquin {

namespace {

// These words travel in the Render message, so changing one changes the protocol with the host.
// The switch has no default, which lets the compiler warn when a phase is added without a word.
std::string_view toString(ShellPhase phase) {
    switch (phase) {
        case ShellPhase::loadingConfig:
            return "loadingConfig";
        case ShellPhase::downloadingSdks:
            return "downloadingSdks";
        case ShellPhase::running:
            return "running";
        case ShellPhase::error:
            return "error";
    }
    return "error";
}

// Short waits for tests of the windowed client: "config,pageLoad,ready" in milliseconds.
ShellTimeouts timeoutsFromEnvironment() {
    ShellTimeouts timeouts;
#if VELQUIN_DEV_OVERRIDES
    if (const char* text = std::getenv("VELQUIN_SHELL_TIMEOUTS"); text != nullptr) {
        long config = 0, pageLoad = 0, ready = 0;
        // The three numbers count as a set. "500,1000,2000" gives half a second for the
        // configuration, one for the page and two for READY; "500,1000" or "500,0,2000" leaves the
        // defaults in place.
        if (std::sscanf(text, "%ld,%ld,%ld", &config, &pageLoad, &ready) == 3 && config > 0 && pageLoad > 0 &&
            ready > 0)
            timeouts = {std::chrono::milliseconds(config), std::chrono::milliseconds(pageLoad),
                        std::chrono::milliseconds(ready)};
    }
#endif
    return timeouts;
}

}  // namespace

// The screen receives *this while the members after it are not yet built, so its constructor may
// keep the reference but must not cause calls that reach them. The log is declared before
// consoleGate because the gate's report callback writes to it.
struct ShellSession::Impl final : ShellServices, ShellPort {
    explicit Impl(ShellSessionContext c)
        : ctx(c),
          screen(*this, c.clock, c.tasks, timeoutsFromEnvironment()),
          consoleGate(c.clock, [this](std::string_view report) { log.warn("SDK: " + std::string(report)); }),
          media(c.host,
                [this](std::string script) { ctx.host.tell(protocol::RunScript{std::move(script)}); }) {}

    // ShellServices
    Observable<GlobalAppState>& configState() override { return ctx.config.state(); }
    // A reference, not a copy: read it again after a co_await instead of keeping it, as
    // handlePaymentRedirect() does.
    const std::optional<GlobalConfig>& config() override { return ctx.config.config().get(); }
    std::optional<std::string> configError() override { return ctx.config.errorMessage(); }
    boost::asio::awaitable<void> initConfig() override { co_await ctx.config.init(); }
    boost::asio::awaitable<bool> ensureBundle(SdkEntry entry) override {
        co_return co_await ctx.bundles.ensureBundle(std::move(entry));
    }
    bool bundleOnTrial(const std::string& id) override { return ctx.bundles.onTrial(id); }
    boost::asio::awaitable<bool> rollBackBundle(SdkEntry entry) override {
        co_return co_await ctx.bundles.rollBack(std::move(entry));
    }
    void bundleWorked(const std::string& id) override { ctx.bundles.confirm(id); }
    void ensureAllInBackground(std::vector<SdkEntry> entries) override {
        ctx.tasks.spawn(ctx.bundles.ensureAll(std::move(entries)));
    }
    std::optional<std::string> sdkAssetUrl(std::string_view folder, std::string_view file) override {
        return ctx.server.sdkAssetUrl(folder, file);
    }
    const AppVariant& variant() override { return ctx.variant; }
    boost::asio::awaitable<bool> restartServices() override {
        // With no restart function in the context the answer is false, which tells the screen that
        // the services are still down.
        if (!ctx.restartServices) co_return false;
        co_return co_await ctx.restartServices();
    }

    // The web view, as the host shows it.
    struct HostWebView final : ShellWebView {
        explicit HostWebView(Impl& impl) : impl(impl) {}
        void load(const std::string& url) override {
            // The certificate has to leave before the address, or the first page from the loopback
            // server would meet a certificate the host has not been told about.
            impl.trustServerOnce();
            impl.ctx.host.tell(protocol::LoadPage{url});
        }
        void runScript(const std::string& script) override {
            impl.ctx.host.tell(protocol::RunScript{script});
        }
        // The screen keeps this object and is itself a member of Impl, so the reference holds for
        // as long as the screen uses it.
        Impl& impl;
    };

    // Before the first load: the loopback server's certificate for "localhost", and in development
    // builds the extra roots that the HTTP client trusts too (a local CDN's checkout pages).
    void trustServerOnce() {
        // While the server has no certificate the flag stays false, so the next load tries again.
        // Once set, it also covers web views made later.
        if (trusted || ctx.server.certificatePem().empty()) return;
        trusted = true;
        ctx.host.tell(protocol::TrustCertificate{"localhost", ctx.server.certificatePem()});
#if VELQUIN_DEV_OVERRIDES
        if (const char* extraCa = std::getenv("VELQUIN_EXTRA_CA_FILE");
            extraCa != nullptr && extraCa[0] != '\0')
            ctx.host.tell(protocol::TrustExtraRoots{extraCa});
#endif
    }

    // Sends the whole state rather than the difference. The splash's visibility is not part of
    // ShellView but comes from the splash service, which is why a change in either place ends up
    // here.
    void render(const ShellView& view) {
        ctx.host.tell(protocol::Render{std::string(toString(view.phase)), view.errorMessage, view.sdkReady,
                                       view.splashDismissed, view.webViewEnabled, ctx.splash.visible().get(),
                                       view.backgroundColour});
    }

    // The origins the shell loads bundles from: only their frames reach the bridge.
    std::vector<std::string> allowedOrigins() {
        std::vector<std::string> origins = clientOrigins(ctx.server.port(), ctx.variant.devServers());
        // Without a port the bundles' remote addresses are where pages can come from, so their
        // origins join the list. The list is built afresh on each call, so they drop out once the
        // server has a port.
        if (!ctx.server.port())
            if (const auto& current = config())
                for (const auto& entry : current->sdks)
                    if (!entry.remoteCdnUrl.empty()) origins.push_back(originOf(entry.remoteCdnUrl));
        return origins;
    }
    // An empty origin is refused before the search, so a report without an origin cannot match an
    // empty entry in the list.
    bool allowed(const std::string& origin) {
        const auto origins = allowedOrigins();
        return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
    }
    // The loopback server's origin, which serves the user's files and media beside the portal.
    std::optional<std::string> loopbackOrigin() const {
        // The qualifier is needed: this member hides the free function of the same name.
        if (const auto port = ctx.server.port()) return velquin::loopbackOrigin(*port);
        return std::nullopt;
    }
    // A document of the portal itself, as its frame's isolated world describes it: an allowed
    // origin that the document really has (a sandboxed or opaque one says "null"), and on the
    // loopback origin one of the bundles.
    bool portalDocument(const std::string& origin, const std::string& windowOrigin, const std::string& path) {
        if (!allowed(origin) || windowOrigin != origin) return false;
        // On the loopback origin "/sdk/main/index.html" passes and "/media/clip.mp4" does not; on
        // other allowed origins the path is not looked at. Without a port loopbackOrigin() is
        // nullopt, which equals no string, so the path test falls away.
        return origin != loopbackOrigin() || path.starts_with(bundleRoute);
    }
    // The rule of portalDocument() in the form the delivery script takes: the bundle route on the
    // loopback origin, "/" elsewhere. Change the two together, or a page could make calls without
    // receiving events, or the reverse.
    std::vector<EventTarget> eventTargets() {
        std::vector<EventTarget> targets;
        for (auto& origin : allowedOrigins())
            targets.push_back({origin, origin == loopbackOrigin() ? std::string(bundleRoute) : "/"});
        return targets;
    }
    // The closing slash matters: without it a path such as "/sdk-old/" would match the prefix too.
    static constexpr std::string_view bundleRoute = "/sdk/";

    // ShellPort: what the page's calls ask of the screen.
    void ready() override {
        // The mark comes first, so the measured time leaves out the shell's own reaction to READY.
        markFirstReady();
        screen.bridgeReady();
    }
    void navigate(const NavigateRequest& request) override {
        screen.bridgeNavigate(request);
    }
    void close(const std::optional<std::string>&) override {
        screen.bridgeClose();
    }
    void error(const std::string& text) override {
        screen.bridgeError(text);
    }
    void backgroundColour(std::uint32_t argb) override {
        screen.setBackgroundColour(argb);
    }
    bool mounted() override {
        return screen.mounted();
    }
    // The host shows the checkout over the shell and answers when it closes.
    boost::asio::awaitable<Result<std::optional<std::string>>> openWebView(
        OpenWebViewRequest request) override {
        // Named: GCC 12 destroys temporaries of a co_await expression twice.
        auto shown = checkout.open(std::move(request.url).value_or(""), std::move(request.title),
                                   std::move(request.initScript));
        co_return co_await std::move(shown);
    }

    void createBridge() {
        bridge = std::make_shared<BridgeDispatcher>(
            ctx.tasks.executor(), ctx.actions, *this, [this](const Json& event) {
                // The targets are worked out when an event is delivered, not when the bridge is
                // made, so a port or configuration that arrived in between counts.
                ctx.host.tell(protocol::RunScript{deliveryScript(event, eventTargets())});
            });
    }

    // Benchmarks time the start-up to the page's first READY by this file (development builds).
    void markFirstReady() {
#if VELQUIN_DEV_OVERRIDES
        // Static, so the mark is made once per process, not once per session or page.
        static bool marked = false;
        const char* mark = std::getenv("VELQUIN_READY_MARK");
        if (marked || mark == nullptr || mark[0] == '\0') return;
        marked = true;
        if (FILE* file = std::fopen(mark, "w")) std::fclose(file);
#endif
    }

    void handlePaymentRedirect(const std::string& url, bool requested) {
        // The lambda captures nothing and takes its values as parameters, because a coroutine
        // copies its parameters into its frame but not the closure, a temporary that is gone after
        // this statement. The address is copied for the same reason: the reference belongs to the
        // caller.
        ctx.tasks.spawn([](Impl& impl, std::string url, bool requested) -> boost::asio::awaitable<void> {
            const std::string outcome = co_await shellPaymentOutcome(impl.ctx.paymentHttp, url, requested);
            // The screen may have been disposed while the outcome was being fetched.
            if (!impl.screen.mounted()) co_return;
            const auto& current = impl.config();
            // The first entry is loaded again with the outcome as its query. With no configuration
            // or an empty list there is no entry to load, so the host reloads the page it has.
            if (current && !current->sdks.empty())
                impl.screen.loadSdk(current->sdks.front(), std::nullopt, outcome);
            else
                impl.ctx.host.tell(protocol::ReloadPage{});
        }(*this, url, requested));
    }

    void serve(ChannelEndpoint& library);
    void logConsole(const std::string& level, const std::string& text);
    void callBridge(protocol::BridgeCall call, wire::Respond<Json> respond);

    // Declared first because members below depend on it: checkout's initialiser reads ctx.host.
    ShellSessionContext ctx;
    ShellScreen screen;
    PaymentCheckout checkout{ctx.host};
    // Shared with the calls in flight: a web view made again (after "Try Again") replaces it
    // while an earlier page's call may still be running.
    std::shared_ptr<BridgeDispatcher> bridge;
    bool trusted = false;
    ComponentLogger log{logName::appShell};
    ConsoleGate consoleGate;
    MediaSessionRelay media;
};

// Short handlers do their step and then call done(). Work that has to wait is spawned, so the
// handler returns at once; ShareLogs and BridgeCall then carry their answer into the coroutine and
// give it at the end.
void ShellSession::Impl::serve(ChannelEndpoint& library) {
    using namespace protocol;
    wire::MessageTable<ShellChannel> table;
    table.on<WebViewCreated>([this](WebViewCreated, auto done) {
        // The old dispatcher is detached before it is replaced, and the screen hears last, so a
        // page it loads straight away finds the new bridge in place.
        if (bridge) bridge->detachPage();
        media.clear();
        createBridge();
        screen.webViewCreated(std::make_shared<HostWebView>(*this));
        done();
    });
    table.on<LoadFinished>([this](LoadFinished loaded, auto done) {
        screen.pageLoadFinished(loaded.url);
        done();
    });
    // A main-frame failure reaches the screen whatever its site. For other resources the address
    // decides: a failed script from an allowed origin goes to the screen, an advertisement's image
    // becomes a debug line with its address redacted.
    table.on<LoadError>([this](LoadError failed, auto done) {
        // Other sites' resources (advertisements, players) fail for their own reasons, and one of
        // them must not fill the log with errors of ours.
        if (!failed.mainFrame && !allowed(originOf(failed.url)))
            log.debug("Resource of another site failed: " + failed.type + " url=" + redactUrl(failed.url));
        else
            screen.loadError(failed.mainFrame, failed.type, failed.description, failed.url);
        done();
    });
    // The relay is emptied before the screen acts, since the screen may load the portal again and
    // a new media session could then begin.
    table.on<WebProcessTerminated>([this](WebProcessTerminated ended, auto done) {
        media.clear();
        screen.webProcessEnded(ended.reason);
        done();
    });
    table.on<ConsoleLine>([this](ConsoleLine line, auto done) {
        // Other sites' frames write lines too; only the portal's reach the log.
        if (portalDocument(line.origin, line.windowOrigin, line.path)) logConsole(line.level, line.text);
        done();
    });
    table.on<MediaSessionChanged>([this](MediaSessionChanged changed, auto done) {
        // Worked out before the move: inside one call the order of the arguments is not fixed, and
        // the fields might already be gone.
        const bool portal = portalDocument(changed.origin, changed.windowOrigin, changed.path);
        media.changed(std::move(changed), portal);
        done();
    });
    table.on<DecideNavigation>([this](DecideNavigation asked, auto answer) {
        answer(Allow{screen.allowNavigation(asked.url, asked.mainFrame, asked.pageUrl)});
    });
    table.on<PermissionRequest>(
        [this](PermissionRequest asked, auto answer) { answer(Allow{allowed(asked.origin)}); });
    table.on<BridgeCall>(
        [this](BridgeCall call, auto answer) { callBridge(std::move(call), std::move(answer)); });
    table.on<BackPressed>([this](BackPressed, auto done) {
        screen.backPressed();
        done();
    });
    table.on<SplashDone>([this](SplashDone, auto done) {
        screen.splashDone();
        done();
    });
    table.on<RetryPressed>([this](RetryPressed, auto done) {
        // A retry can last as long as a boot, so the host is answered at once and learns the
        // result from later Render messages.
        ctx.tasks.spawn(screen.retry());
        done();
    });
    table.on<ShareLogs>([this](ShareLogs, wire::Respond<std::optional<std::string>> answer) {
        ctx.tasks.spawn(
            [](Impl& impl, wire::Respond<std::optional<std::string>> answer) -> boost::asio::awaitable<void> {
                auto job = prepareLogShare(impl.ctx.log, impl.ctx.crypto);
                // The job is prepared on this side and only its run() goes to a worker. The lambda
                // is not mutable, so run() has to be const.
                auto work = [job = std::move(job)] { return job.run(); };
                const auto shared = co_await onWorker(impl.ctx.workers, std::move(work));
                if (!shared) {
                    answer.fail(shared.error().text);
                    co_return;
                }
                // Three outcomes: an error fails the request with its text, true gives the
                // archive's path, and false gives nullopt.
                answer(*shared ? std::optional(impl.ctx.log.archivePath().string()) : std::nullopt);
            }(*this, std::move(answer)));
    });
    // Serving gives the table away, so handlers have to be registered above this line.
    std::move(table).serve(library);
    media.attach(library);
}

void ShellSession::Impl::logConsole(const std::string& level, const std::string& text) {
    // A page that prints without end must not fill the disk or hold up the loop with log writes.
    if (!consoleGate.admit(text)) return;
    const std::string line = "SDK: " + text;
    // Other levels, such as "info", go to debug.
    if (level == "error")
        log.error(line);
    else if (level == "warn" || level == "warning")
        log.warn(line);
    else
        log.debug(line);
}

void ShellSession::Impl::callBridge(protocol::BridgeCall call, wire::Respond<Json> answer) {
    // The values come from the frame's own isolated world, where the page cannot change them.
    if (!portalDocument(call.origin, call.windowOrigin, call.path)) {
        log.warn("Bridge call refused from origin " + call.origin + " (window.origin " + call.windowOrigin +
                 ", path " + call.path + ")");
        return answer.fail("origin not allowed");
    }
    // No web view has reported in yet, so there is no dispatcher to take the call.
    if (!bridge) return answer.fail("Bridge not ready");
    // The dispatcher is passed as a shared pointer of its own, so a call that is still running
    // keeps it alive when WebViewCreated puts another in its place.
    ctx.tasks.spawn([](std::shared_ptr<BridgeDispatcher> dispatcher, Json callArgs,
                       wire::Respond<Json> answer) -> boost::asio::awaitable<void> {
        auto outcome = co_await dispatcher->handle(std::move(callArgs));
        if (outcome)
            answer(std::move(*outcome));
        else
            answer.fail(outcome.error().text);
    }(bridge, std::move(call.args), std::move(answer)));
}

ShellSession::ShellSession(ShellSessionContext context) : impl_(std::make_unique<Impl>(context)) {
    // The raw pointer stays good if the session object moves, because Impl lives on the heap.
    impl_->screen.view().listen([impl = impl_.get()](const ShellView& view) { impl->render(view); });
    context.splash.visible().listen([impl = impl_.get()](bool) { impl->render(impl->screen.view().get()); });
    impl_->screen.onPaymentRedirect([impl = impl_.get()](const std::string& url, bool requested) {
        impl->handlePaymentRedirect(url, requested);
    });
}

ShellSession::~ShellSession() {
    // Disposed while the rest of Impl still stands, since a change of view during dispose() would
    // go through render().
    impl_->screen.dispose();
}

void ShellSession::attach(ChannelEndpoint& library) {
    impl_->serve(library);
    impl_->checkout.attach(library);
}

void ShellSession::mount() {
    // A second call does nothing, so the boot is not started twice.
    if (impl_->screen.mounted()) return;
    // Drawn before start(), so the host has a view even if starting changes nothing right away.
    impl_->render(impl_->screen.view().get());
    impl_->screen.start();
}

// The screen counts as mounted after this, so a later mount() returns at once and recovery goes
// through "Try Again".
void ShellSession::servicesFailed() {
    impl_->screen.servicesFailed();
}

}  // namespace velquin
