#include "shell/shell_screen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <boost/asio/io_context.hpp>

#include "config/app_variant.hpp"
#include "core/atomic_file.hpp"
#include "core/task_group.hpp"
#include "crypto/crypto_service.hpp"
#include "log/app_log.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

using namespace std::chrono_literals;

struct FakeServices final : ShellServices {
    explicit FakeServices(const std::filesystem::path& variantFile) : variant_(variantFile) {
        variant_.load();
    }

    Observable<GlobalAppState>& configState() override { return state; }
    const std::optional<GlobalConfig>& config() override { return configValue; }
    std::optional<std::string> configError() override { return error; }
    boost::asio::awaitable<void> initConfig() override {
        ++inits;
        state.set(GlobalAppState::running);
        co_return;
    }
    boost::asio::awaitable<bool> ensureBundle(SdkEntry entry) override {
        ensured.push_back(entry.id);
        co_return bundleReady;
    }
    void ensureAllInBackground(std::vector<SdkEntry> entries) override { backgroundRuns += !entries.empty(); }
    std::optional<std::string> sdkAssetUrl(std::string_view folder, std::string_view file) override {
        if (serverDown) return std::nullopt;
        return "https://localhost:4000/sdk/" + std::string(folder) + "/" + std::string(file);
    }
    const AppVariant& variant() override { return variant_; }
    bool bundleOnTrial(const std::string& id) override { return trial.contains(id); }
    boost::asio::awaitable<bool> rollBackBundle(SdkEntry entry) override {
        rolledBack.push_back(entry.id);
        trial.erase(entry.id);
        co_return true;
    }
    void bundleWorked(const std::string& id) override { trial.erase(id); }
    boost::asio::awaitable<bool> restartServices() override {
        ++restarts;
        if (servicesStart) state.set(GlobalAppState::running);
        co_return servicesStart;
    }

    Observable<GlobalAppState> state{GlobalAppState::running};
    bool servicesStart = true;
    int restarts = 0;
    std::optional<GlobalConfig> configValue;
    std::optional<std::string> error;
    bool bundleReady = true;
    bool serverDown = false;
    std::vector<std::string> ensured;
    std::set<std::string> trial;
    std::vector<std::string> rolledBack;
    int backgroundRuns = 0;
    int inits = 0;
    AppVariant variant_;
};

// Keeps loads and scripts in call order and never reports back, so a page counts as loaded only
// once the test calls pageLoadFinished itself.
struct RecordingWebView final : ShellWebView {
    void load(const std::string& url) override { loads.push_back(url); }
    void runScript(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> loads;
    std::vector<std::string> scripts;
};

// With `remote` left empty the entry has no fallback, so a boot with the local server down ends in
// the restart text.
SdkEntry entry(const char* id, const char* folder, const char* remote = "") {
    SdkEntry e;
    e.id = id;
    e.localPath = std::string("static-sdk-assets/") + folder;
    e.remoteCdnUrl = remote;
    return e;
}

// A shell on a manual clock; the loop is run by hand between steps.
struct Shell {
    explicit Shell(const char* variant = "{}") {
        // The result is false on success. The file has to be in place before FakeServices is
        // built, since that constructor loads it.
        EXPECT_FALSE(writeFileAtomically(dir / "variant.json", variant));
        services = std::make_unique<FakeServices>(dir / "variant.json");
        services->configValue = GlobalConfig{{entry("main", "main"), entry("shop", "shop")}};
        screen = std::make_unique<ShellScreen>(*services, clock, tasks);
    }
    // Polling between the two calls takes the boot as far as it can go before there is a web view.
    // If it is still waiting for the configuration, it stays suspended when this returns.
    void startWithWebView() {
        screen->start();
        run();
        screen->webViewCreated(webView);
    }
    ShellPhase phase() { return screen->view().get().phase; }
    std::optional<std::string> error() { return screen->view().get().errorMessage; }
    void advance(std::chrono::milliseconds by) {
        // Time moves first, so that the poll finds the timers that have just come due.
        clock.advance(by);
        run();
    }
    // The loop stops whenever it runs out of work; each step starts it again.
    void run() {
        io.restart();
        // Runs only what is ready and returns, where a blocking run could wait for ever on a clock
        // that moves by hand.
        io.poll();
    }

    // The order matters: members are destroyed from the last to the first, so the screen goes
    // before the services, tasks and clock it was given, and the task group goes before the
    // io_context whose executor it uses.
    test::TempDir dir;
    boost::asio::io_context io;
    test::ManualClock clock{std::chrono::system_clock::time_point{}};
    TaskGroup tasks{io.get_executor(), [](std::exception_ptr) { ADD_FAILURE() << "boot failed"; }};
    std::unique_ptr<FakeServices> services;
    std::unique_ptr<ShellScreen> screen;
    std::shared_ptr<RecordingWebView> webView = std::make_shared<RecordingWebView>();
};

TEST(ShellScreen, BootsIntoTheMainBundleAndWaitsForReady) {
    Shell shell;
    shell.startWithWebView();
    // Only the main bundle holds up the boot; the background fetch is started by a separate call,
    // made once.
    EXPECT_EQ(shell.services->ensured, std::vector<std::string>{"main"});
    EXPECT_EQ(shell.services->backgroundRuns, 1);
    ASSERT_EQ(shell.webView->loads, std::vector<std::string>{"https://localhost:4000/sdk/main/index.html"});
    EXPECT_EQ(shell.phase(), ShellPhase::running);
    shell.screen->pageLoadFinished("https://localhost:4000/sdk/main/index.html");
    // One second short of the 15 allowed between a finished load and READY. The 120 seconds that
    // follow outlast both that wait and the 60-second load wait, so either one left running would
    // show an error.
    shell.advance(14s);
    shell.screen->bridgeReady();
    shell.advance(120s);
    EXPECT_EQ(shell.phase(), ShellPhase::running);
    EXPECT_TRUE(shell.screen->view().get().sdkReady);
}

TEST(ShellScreen, TimeoutsEndInTheRestartText) {
    {  // READY before the load finished: no READY wait at all.
        // The 120 seconds would expose a READY wait started by the late load report, as well as a
        // load wait that was never stopped.
        Shell shell;
        shell.startWithWebView();
        shell.screen->bridgeReady();
        shell.screen->pageLoadFinished("https://localhost:4000/sdk/main/index.html");
        shell.advance(120s);
        EXPECT_EQ(shell.phase(), ShellPhase::running);
    }
    {  // Loaded, never READY.
        Shell shell;
        shell.startWithWebView();
        shell.screen->pageLoadFinished("about:blank");  // ignored
        // The READY wait counts from the portal's own load: 10 + 14 = 24 seconds is still fine and
        // 25 is the end. Had about:blank started it, the time would have run out at 15.
        shell.advance(10s);
        shell.screen->pageLoadFinished("https://localhost:4000/sdk/main/index.html");
        shell.advance(14s);
        EXPECT_EQ(shell.phase(), ShellPhase::running);
        shell.advance(1s);
        EXPECT_EQ(shell.phase(), ShellPhase::error);
        EXPECT_EQ(shell.error(), std::string(ShellScreen::restartText));
    }
    {  // Never loaded.
        Shell shell;
        shell.startWithWebView();
        // The load wait is 60 seconds from the moment the web view gets its URL: still running at
        // 59, an error at 60.
        shell.advance(59s);
        EXPECT_EQ(shell.phase(), ShellPhase::running);
        shell.advance(1s);
        EXPECT_EQ(shell.error(), std::string(ShellScreen::restartText));
    }
}

TEST(ShellScreen, ConfigurationAndBundleFailuresShowTheirTexts) {
    {
        Shell shell;
        shell.services->state.set(GlobalAppState::error);
        shell.services->configValue.reset();
        // A text supplied by the services is shown word for word in place of the generic one.
        shell.services->error = "No config available. Check your internet connection.";
        shell.startWithWebView();
        EXPECT_EQ(shell.error(), "No config available. Check your internet connection.");
    }
    {  // Still loading after the wait: the generic text; "Try Again" runs the service, then boots.
        Shell shell;
        shell.services->state.set(GlobalAppState::loading);
        shell.services->configValue.reset();
        shell.startWithWebView();
        EXPECT_EQ(shell.phase(), ShellPhase::loadingConfig);
        shell.advance(30s);
        EXPECT_EQ(shell.error(), "Failed to load configuration");
        // initConfig in the fake sets only the state, so the retried boot needs this entry to find
        // a main bundle.
        shell.services->configValue = GlobalConfig{{entry("main", "main")}};
        shell.tasks.spawn(shell.screen->retry());
        shell.run();
        // A retry needs the web view handed over again before anything is loaded; the failed boot
        // loaded nothing, hence the single load below.
        shell.screen->webViewCreated(shell.webView);
        EXPECT_EQ(shell.services->inits, 1);
        EXPECT_EQ(shell.phase(), ShellPhase::running);
        EXPECT_EQ(shell.webView->loads.size(), 1u);
    }
    {
        Shell shell;
        // A configuration that arrived but lists no main entry is no connection problem, so it
        // gets the restart text.
        shell.services->configValue = GlobalConfig{};
        shell.startWithWebView();
        EXPECT_EQ(shell.error(), std::string(ShellScreen::restartText));
    }
    {
        Shell shell;
        // A bundle that cannot be made ready gets the connection text instead, which is the only
        // case here that does.
        shell.services->bundleReady = false;
        shell.startWithWebView();
        EXPECT_EQ(shell.error(), std::string(ShellScreen::connectionText));
    }
}

TEST(ShellScreen, ServerDownFallsBackToTheRemoteUrl) {
    Shell shell;
    shell.services->serverDown = true;
    shell.services->configValue = GlobalConfig{{entry("main", "main", "https://cdn.example/main/")}};
    shell.startWithWebView();
    // The remote URL is loaded exactly as configured, with no index.html added.
    EXPECT_EQ(shell.webView->loads, std::vector<std::string>{"https://cdn.example/main/"});

    Shell noUrl;
    noUrl.services->serverDown = true;
    noUrl.startWithWebView();
    EXPECT_EQ(noUrl.error(), std::string(ShellScreen::restartText));
}

TEST(ShellScreen, ReentrantBootIsDropped) {
    Shell shell;
    // Holds the first boot at its wait for the configuration, so the second one starts while the
    // first is unfinished. Two live boots would each ensure the main bundle and make the count 2.
    shell.services->state.set(GlobalAppState::loading);
    shell.startWithWebView();
    shell.tasks.spawn(shell.screen->boot());
    shell.run();
    shell.services->state.set(GlobalAppState::running);
    shell.run();
    EXPECT_EQ(shell.services->ensured.size(), 1u);
}

TEST(ShellScreen, RoutesAndQueriesBuildTheUrl) {
    Shell shell;
    shell.startWithWebView();
    shell.screen->bridgeReady();
    struct Case {
        NavigateRequest request;
        const char* url;
    };
    const Case cases[] = {
        {{"/lessons/", {}}, "https://localhost:4000/sdk/main//lessons.html"},
        {{"lessons", {}}, "https://localhost:4000/sdk/main/index.html"},
        {{"/cart", "shop"}, "https://localhost:4000/sdk/shop//cart.html"},
        {{{}, "unknown"}, "https://localhost:4000/sdk/main/index.html"},
    };
    for (const auto& c : cases) {
        shell.screen->bridgeNavigate(c.request);
        EXPECT_EQ(shell.webView->loads.back(), c.url)
            << c.request.route.value_or("-") << " " << c.request.sdkId.value_or("-");
        EXPECT_FALSE(shell.screen->view().get().sdkReady) << "the splash comes back";
    }
    const auto before = shell.webView->loads.size();
    shell.screen->bridgeNavigate({});
    EXPECT_EQ(shell.webView->loads.size(), before);

    shell.screen->loadSdk(entry("main", "main"), std::nullopt, "status=paid");
    EXPECT_EQ(shell.webView->loads.back(), "https://localhost:4000/sdk/main/index.html?status=paid");
    shell.services->serverDown = true;
    shell.screen->loadSdk(entry("x", "x", "https://cdn.example/x?v=2"), std::nullopt, "status=paid");
    EXPECT_EQ(shell.webView->loads.back(), "https://cdn.example/x?v=2&status=paid");
}

TEST(ShellScreen, DevModeLoadsFromTheDevelopmentServer) {
    Shell shell(R"({"devServers":{"main":"http://localhost:5173","shop":"http://localhost:5174"}})");
    // An empty configuration normally ends in the restart text; with development servers in the
    // variant the boot needs neither an entry nor a bundle.
    shell.services->configValue = GlobalConfig{};
    shell.startWithWebView();
    EXPECT_TRUE(shell.services->ensured.empty());
    EXPECT_EQ(shell.webView->loads, std::vector<std::string>{"http://localhost:5173"});
    // On a development server the route is appended as it stands, without the `.html` that local
    // bundles get.
    shell.screen->loadSdk(SdkEntry::forDevServer("main", "http://localhost:5173"), "/page");
    EXPECT_EQ(shell.webView->loads.back(), "http://localhost:5173/page");
}

TEST(ShellScreen, AnEndedWebProcessReloadsOnceThenShowsTheErrorView) {
    Shell shell;
    shell.startWithWebView();
    const std::string page = "https://localhost:4000/sdk/main/index.html";
    shell.screen->pageLoadFinished(page);
    shell.screen->bridgeReady();
    // The first end loads the portal again, under the splash, and waits for its READY.
    shell.screen->webProcessEnded("crashed");
    ASSERT_EQ(shell.webView->loads, (std::vector<std::string>{page, page}));
    EXPECT_FALSE(shell.screen->view().get().sdkReady);
    shell.screen->pageLoadFinished(page);
    shell.screen->bridgeReady();
    EXPECT_EQ(shell.phase(), ShellPhase::running);
    // A second end within a minute: the error view, no third load.
    shell.advance(59s);
    shell.screen->webProcessEnded("exceeded the memory limit");
    EXPECT_EQ(shell.phase(), ShellPhase::error);
    EXPECT_EQ(shell.error(), std::string(ShellScreen::restartText));
    EXPECT_EQ(shell.webView->loads.size(), 2u);
    // "Try Again" brings it back; an end a minute after the last one reloads once more.
    shell.tasks.spawn(shell.screen->retry());
    shell.run();
    shell.screen->webViewCreated(shell.webView);
    EXPECT_EQ(shell.phase(), ShellPhase::running);
    // The retry has added a load of its own, so the next check counts from here.
    const auto loads = shell.webView->loads.size();
    // Measured from the second end, 61 seconds back, so this one counts as a first end again.
    shell.advance(61s);
    shell.screen->webProcessEnded("crashed");
    EXPECT_EQ(shell.webView->loads.size(), loads + 1);
    EXPECT_EQ(shell.phase(), ShellPhase::running);
}

// The error line after an end of the web process says why there is no reload: a second end
// within the minute, or (a development setup) no configured page to load again.
TEST(ShellScreen, AnEndedWebProcessLogsWhyItShowsTheErrorView) {
    test::TempDir dir;
    test::ManualClock logClock{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    AppLog log{logClock, logSealOf(crypto), {dir / "logs", dir / "tmp", dir / "tmp" / "app", {}}};
    AppLog::setCurrent(&log);
    struct Case {
        const char* variant;
        bool configured;
        int ends;  // within a minute
        const char* line;
    };
    const Case cases[] = {
        {R"({"devServers":{"main":"http://localhost:5173"}})", false, 1,
         "Web process ended (crashed) with no configured page to load again: showing the error view"},
        {"{}", true, 2, "Web process ended again within 60s (crashed): showing the error view"},
    };
    for (const Case& c : cases) {
        const std::size_t before = log.buffered().size();
        Shell shell(c.variant);
        if (!c.configured) shell.services->configValue = GlobalConfig{};
        shell.startWithWebView();
        for (int end = 0; end < c.ends; ++end) {
            shell.advance(30s);
            shell.screen->webProcessEnded("crashed");
        }
        EXPECT_EQ(shell.phase(), ShellPhase::error) << c.line;
        const std::string lines = log.buffered().substr(before);
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        EXPECT_EQ(lines.find("again within 60s") != std::string::npos, c.ends > 1) << lines;
    }
    AppLog::setCurrent(nullptr);
}

TEST(ShellScreen, LoadErrorsNavigationAndBack) {
    Shell shell;
    shell.startWithWebView();
    // `false` means the error came from a subframe, here an advertisement, which must not take
    // down the portal; the same error in the main frame does so at the end of this test.
    shell.screen->loadError(false, "network", "refused", "https://ads.example/frame");
    EXPECT_EQ(shell.phase(), ShellPhase::running);
    std::vector<std::string> redirected;
    // `requested` is true for a callback seen only at its response, when its server already has
    // the request. An order confirmation is also taken at its response, yet arrives without the
    // flag.
    shell.screen->onPaymentRedirect([&](const std::string& url, bool requested) {
        redirected.push_back(url + (requested ? " (requested)" : ""));
    });
    // The web view asks before a request is sent (frame unknown, with the page the main frame
    // shows) and again at its response.
    const std::optional<bool> unknown;
    const char* portal = "https://localhost:4000/sdk/main/index.html";
    const char* checkout = "https://pay.example/checkout/start";
    struct Case {
        const char* url;
        std::optional<bool> mainFrame;
        const char* page;
        const char* taken;  // what the shell is handed, or nullptr
    };
    // While the frame is unknown, the page shown decides: a callback on pay.example is taken when
    // the main frame shows pay.example, but not from the portal or with an empty page. Once the
    // main frame is confirmed, a callback from a different site is taken too.
    const Case cases[] = {
        {"https://shop.example/Order-Confirmation?id=1", unknown, portal, nullptr},
        {"https://shop.example/Order-Confirmation?id=1", true, portal,
         "https://shop.example/Order-Confirmation?id=1"},
        {"https://shop.example/order-confirmation", false, portal, nullptr},
        {"https://shop.example/checkout/failed", true, checkout, "https://shop.example/checkout/failed"},
        // A checkout sending the main frame to its own callback: taken before it is sent.
        {"https://pay.example/payment/process-payment-callback?t=1", unknown, checkout,
         "https://pay.example/payment/process-payment-callback?t=1"},
        // Another site's frame inside the portal: loads where it was sent, never handled.
        {"https://ads.example/payment/process-payment-callback?t=2", unknown, portal, nullptr},
        {"https://ads.example/payment/process-payment-callback?t=2", false, portal, nullptr},
        {"https://pay.example/payment/process-payment-callback?t=3", unknown, "", nullptr},
        // A callback of another site that lands in the main frame itself, already requested.
        {"https://api.example/payment/process-payment-callback?t=4", true, checkout,
         "https://api.example/payment/process-payment-callback?t=4 (requested)"},
        {portal, unknown, portal, nullptr},
        {portal, true, portal, nullptr},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        // Taking a URL and letting it load exclude each other: allowNavigation returns false
        // exactly when the handler is given the URL.
        EXPECT_EQ(shell.screen->allowNavigation(c.url, c.mainFrame, c.page), c.taken == nullptr) << c.url;
        if (c.taken != nullptr) expected.push_back(c.taken);
    }
    // Comparing whole lists also catches a handler called for a URL that was allowed, or called
    // twice.
    EXPECT_EQ(redirected, expected);
    shell.screen->backPressed();
    // The script tests for the function first, so a page that has not defined it yet raises no
    // error.
    EXPECT_EQ(shell.webView->scripts.back(), "if(window.__appNavBackPressed) window.__appNavBackPressed();");
    shell.screen->loadError(true, "network", "refused", "https://localhost:4000/sdk/main/index.html");
    EXPECT_EQ(shell.error(), std::string(ShellScreen::restartText));
}

// An update on trial is undone only for its page's own failure (it loaded and never sent READY),
// never for a load that failed or never came: that is the loopback connection's, which another
// user of the machine may break on purpose.
TEST(ShellScreen, OnlyTheBundlesOwnFailureRollsItsUpdateBack) {
    const std::string page = "https://localhost:4000/sdk/main/index.html";
    struct Case {
        const char* what;
        std::function<void(Shell&)> fail;
        bool rollsBack;
    };
    const Case cases[] = {
        {"a certificate refused",
         [&](Shell& s) { s.screen->loadError(true, "tls", "Unacceptable TLS certificate", page); }, false},
        {"a connection refused", [&](Shell& s) { s.screen->loadError(true, "network", "refused", page); },
         false},
        {"no answer to the load", [](Shell& s) { s.advance(61s); }, false},
        {"no READY after the load",
         [&](Shell& s) {
             s.screen->pageLoadFinished(page);
             s.advance(16s);
         },
         true},
    };
    for (const auto& c : cases) {
        Shell shell;
        shell.services->trial.insert("main");
        shell.startWithWebView();
        c.fail(shell);
        shell.run();
        EXPECT_EQ(shell.services->rolledBack,
                  c.rollsBack ? std::vector<std::string>{"main"} : std::vector<std::string>{})
            << c.what;
        EXPECT_EQ(shell.services->trial.contains("main"), !c.rollsBack) << c.what;
        if (c.rollsBack)
            EXPECT_EQ(shell.webView->loads, (std::vector<std::string>{page, page}))
                << c.what;  // the previous one
        else
            EXPECT_EQ(shell.error(), std::string(ShellScreen::restartText)) << c.what;
    }
}

// The cipher, the log or storage failed to start: the error view instead of a splash that waits
// for ever, and "Try Again" starts the services again before the boot.
TEST(ShellScreen, ServicesThatFailedToStartShowTheErrorViewUntilTryAgainWorks) {
    {  // Before the screen mounted (cipher or log).
        Shell shell;
        // start was never called here, so the failure itself has to mount the screen for the error
        // view to appear.
        shell.screen->servicesFailed();
        shell.run();
        EXPECT_TRUE(shell.screen->mounted());
        EXPECT_EQ(shell.phase(), ShellPhase::error);
        EXPECT_EQ(shell.error(), std::string(ShellScreen::restartText));
        shell.services->servicesStart = false;
        shell.tasks.spawn(shell.screen->retry());
        shell.run();
        // After a services failure, retry restarts the services and boots only if that worked;
        // this attempt failed, so the error view stays.
        EXPECT_EQ(shell.services->restarts, 1);
        EXPECT_EQ(shell.phase(), ShellPhase::error);
        shell.services->servicesStart = true;
        shell.tasks.spawn(shell.screen->retry());
        shell.run();
        EXPECT_EQ(shell.services->restarts, 2);
        EXPECT_EQ(shell.services->inits, 0);  // the services' start-up ran the configuration
        shell.screen->webViewCreated(shell.webView);
        EXPECT_EQ(shell.webView->loads,
                  std::vector<std::string>{"https://localhost:4000/sdk/main/index.html"});
        EXPECT_EQ(shell.phase(), ShellPhase::running);
    }
    {  // While the boot waits for the configuration (storage failed after the screen mounted).
        Shell shell;
        shell.services->state.set(GlobalAppState::loading);
        shell.startWithWebView();
        EXPECT_EQ(shell.phase(), ShellPhase::loadingConfig);
        // The boot is suspended in its 30-second configuration wait at this point, and the failure
        // has to replace what it shows.
        shell.screen->servicesFailed();
        shell.run();
        EXPECT_EQ(shell.error(), std::string(ShellScreen::restartText));
        // Goes past the 30 seconds, when a wait still alive would put up "Failed to load
        // configuration".
        shell.advance(31s);  // the abandoned wait does not replace the view
        EXPECT_EQ(shell.error(), std::string(ShellScreen::restartText));
        shell.tasks.spawn(shell.screen->retry());
        shell.run();
        shell.screen->webViewCreated(shell.webView);
        EXPECT_EQ(shell.phase(), ShellPhase::running);
        // The restart sets the state to running, the very change the abandoned boot was waiting
        // for; a second load would mean that boot had resumed beside the new one.
        EXPECT_EQ(shell.webView->loads.size(), 1u);
    }
}

// Reports that come when the shell is not waiting for them change nothing: a late load report
// after the error view starts no READY wait, and a web process that ends while the services are
// down or a boot runs does not load the portal over their views.
TEST(ShellScreen, ReportsOutOfTurnLeaveThePhaseAsItIs) {
    const std::string page = "https://localhost:4000/sdk/main/index.html";
    {  // WebKit reports the end of a load after its failure.
        Shell shell;
        shell.startWithWebView();
        shell.screen->loadError(true, "network", "refused", page);
        shell.screen->pageLoadFinished(page);
        EXPECT_EQ(shell.clock.pendingTimers(), 0u);
        shell.screen->bridgeReady();
        EXPECT_FALSE(shell.screen->view().get().sdkReady);
        EXPECT_EQ(shell.phase(), ShellPhase::error);
    }
    {  // The services are down.
        Shell shell;
        shell.startWithWebView();
        shell.screen->servicesFailed();
        shell.screen->webProcessEnded("crashed");
        shell.screen->bridgeNavigate({"/lessons", {}});
        EXPECT_EQ(shell.webView->loads.size(), 1u);
        EXPECT_EQ(shell.error(), std::string(ShellScreen::restartText));
    }
    {  // A boot waits for the configuration: it loads the page itself, once.
        Shell shell;
        shell.services->state.set(GlobalAppState::loading);
        shell.startWithWebView();
        shell.screen->webProcessEnded("crashed");
        shell.screen->bridgeClose();
        EXPECT_TRUE(shell.webView->loads.empty());
        shell.services->state.set(GlobalAppState::running);
        shell.run();
        EXPECT_EQ(shell.webView->loads, std::vector<std::string>{page});
    }
    {  // Disposed while the page loads: its time limit goes with it.
        Shell shell;
        shell.startWithWebView();
        shell.screen->dispose();
        EXPECT_EQ(shell.clock.pendingTimers(), 0u);
        EXPECT_FALSE(shell.screen->mounted());
    }
}

}  // namespace
}  // namespace velquin
