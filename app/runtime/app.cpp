#include "runtime/app.hpp"

#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>

#include "actions/action_table.hpp"
#include "bridge/action_registry.hpp"
#include "bridge/headless_bridge.hpp"
#include "config/app_variant.hpp"
#include "config/global_state_service.hpp"
#include "core/console.hpp"
#include "core/host_channels.hpp"
#include "core/logic_loop.hpp"
#include "core/network_budget.hpp"
#include "core/network_history.hpp"
#include "core/system_clock.hpp"
#include "core/task_group.hpp"
#include "crypto/crypto_service.hpp"
#include "crypto/stream_session.hpp"
#include "device/child_process.hpp"
#include "device/device_info.hpp"
#include "device/exit_timer.hpp"
#include "http/app_http_client.hpp"
#include "http/host_proxy_lookup.hpp"
#include "http/http_engine.hpp"
#include "log/app_log.hpp"
#include "log/log_names.hpp"
#include "notifications/host_notifier.hpp"
#include "notifications/link_inbox.hpp"
#include "notifications/local_notification_service.hpp"
#include "notifications/push_messaging_service.hpp"
#include "notifications/unavailable_messaging_client.hpp"
#include "payments/purchase_service.hpp"
#include "payments/review_prompt.hpp"
#include "runtime/boot.hpp"
#include "runtime/headless_startup.hpp"
#include "sdk/sdk_bundle_store.hpp"
#include "server/kept_port.hpp"
#include "server/local_server.hpp"
#include "shell/shell_session.hpp"
#include "shell/splash_service.hpp"
#include "storage/local_storage_service.hpp"
#include "velquin/build_config.hpp"

namespace velquin {

namespace {

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// How long a start with a cached configuration or bundle waits for the CDN before it uses the
// copy: what the history learnt of the network at earlier starts; development builds can fix it
// with VELQUIN_NETWORK_BUDGET (milliseconds, 0 to wait for the CDN), which the tests do.
std::optional<std::chrono::milliseconds> fixedNetworkBudget() {
#if VELQUIN_DEV_OVERRIDES
    if (const char* text = std::getenv("VELQUIN_NETWORK_BUDGET"); text != nullptr && text[0] != '\0') {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value >= 0) return std::chrono::milliseconds(value);
    }
#endif
    return std::nullopt;
}

}  // namespace

// Declared in the order of their dependencies: the loop goes last, after every timer and task
// that lives on it.
struct App::Runtime {
    explicit Runtime(ChannelEndpoint& host, AppPaths paths)
        : loop([this](std::exception_ptr e) { reportUncaught(e); }),
          clock(loop.executor()),
          crypto(std::string(build::contentKeySeed), ComponentLogger(logName::crypto)),
          log(clock, logSealOf(crypto), paths),
          storage(clock, crypto),
          channels([this](std::function<void()> work) { loop.post(std::move(work)); },
                   [this](const std::string& error) { log.reportError(logName::platform, error); }),
          hostChannels(host, loop.poster()),
          tasks(loop.executor(), [this](std::exception_ptr e) { reportUncaught(e); }),
          paths(std::move(paths)) {
        actionServices = ActionServices{
            .storage = &storage,
            .streams = &streams,
            .host = &hostChannels,
            .workers = &loop.workers(),
            .clock = &clock,
            .pageHttp = &pageHttp,
            .downloadedFileUrl = [this](std::string_view path) { return server.downloadedFileUrl(path); },
            .deviceInfo = &deviceInfo,
            .children = &children,
            .exitTimer = &exitTimer,
            .localServerUrl = [this] { return server.baseUrl(); },
            .fixedProjectId = [this] { return variant.fixedProjectId(); },
            .flushLog = [this] { log.flush(); },
            .purchases = &purchases,
            .notifications = &notifications,
            .push = &push,
            .links = &links,
        };
        notifier.attach(channels);
        links.attach(channels);
        http.setProxyLookup(&proxyLookup);
        registerActions(actions, actionServices);
    }

    void reportUncaught(std::exception_ptr error) { log.reportError(logName::uncaught, describe(error)); }

    // The cipher, the log and storage: without them the shell cannot work.
    bool essentialsUp() const { return crypto.initialised() && log.enabled() && storage.initialised(); }

    // The start-up sequence; a failed step ends it and is reported like any escaped error.
    // `serving` must outlive the sequence.
    boost::asio::awaitable<bool> runBoot(const std::function<void()>& serving) {
        std::exception_ptr failure;
        const auto mountShell = [this] {
            if (shell) shell->mount();
        };
        const BootContext context{crypto, log,    storage, server,  variant,
                                  config, splash, paths,   serving, mountShell};
        // What a library throws on the way is reported like a failed step.
        try {
            if (auto booted = co_await runBootSequence(context); !booted)
                log.reportError(logName::uncaught, booted.error().text);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) reportUncaught(failure);
        co_return essentialsUp();
    }

    LogicLoop loop;
    SystemClock clock;
    CryptoService crypto;
    AppLog log;
    LocalStorageService storage;
    ChannelEndpoint channels;
    HostChannels hostChannels;
    TaskGroup tasks;
    AppPaths paths;
    ActionRegistry actions;
    // Every request asks the host for its proxy, as the web view's own requests do.
    HostProxyLookup proxyLookup{hostChannels};
    HttpEngine http{loop.executor()};
    // One client per use, each with the time-outs it is given: the configuration endpoints, the
    // bundles (both code and configuration: HTTPS only, redirects too), the page's requests and
    // the payment callback.
    AppHttpClient configHttp{
        http, {std::chrono::seconds(10), std::chrono::seconds(10)}, AppHttpClient::Schemes::httpsOnly};
    AppHttpClient bundleHttp{
        http, {std::chrono::seconds(30), std::chrono::seconds(120)}, AppHttpClient::Schemes::httpsOnly};
    AppHttpClient pageHttp{http, {std::chrono::seconds(30), std::chrono::seconds(60)}};
    AppHttpClient paymentHttp{http, {std::chrono::seconds(25), std::chrono::seconds(60)}};
    StreamSessionStore streams;
    LocalServer server{loop.executor(), storage, streams};
    AppVariant variant{paths.assetsDir / "app_variant.json"};
    NetworkHistory networkHistory{paths.supportDir / "network-history.json"};
    NetworkBudget networkBudget = fixedNetworkBudget() ? NetworkBudget{clock, tasks, *fixedNetworkBudget()}
                                                       : NetworkBudget{clock, tasks, networkHistory};
    GlobalStateService config{storage,
                              configHttp,
                              variant,
                              GlobalStateService::configuredEndpoints(),
                              InstallationFacts::ofThisBuild(),
                              &networkBudget};
    SdkBundleStore bundles{storage,       bundleHttp, loop.workers(), clock, BundleTrust::ofThisBuild(),
                           &networkBudget};
    SplashService splash;
    DeviceInfoService deviceInfo{DeviceInfoSources::ofThisInstallation()};
    // Waits for detached children, apart from `tasks`: the client does not wait for them to end.
    TaskGroup reapers{loop.executor(), [this](std::exception_ptr e) { reportUncaught(e); }};
    ChildProcesses children{loop.executor(), reapers};
    ExitTimer exitTimer{clock};
    // A Linux desktop has no in-app purchase store and no rating prompt.
    UnavailableStore purchaseStore;
    UnavailableReviewPrompt reviewPrompt;
    PurchaseService purchases{purchaseStore, reviewPrompt, clock, std::string(build::appId), "linux"};
    HostNotifier notifier{hostChannels};
    LocalNotificationService notifications{notifier};
    // No push service reaches a Linux desktop.
    UnavailableMessagingClient messaging{[this] { return notifications.available(); }};
    PushMessagingService push{messaging, notifications};
    LinkInbox links;
    ActionServices actionServices;
    std::unique_ptr<HeadlessBridge> headlessBridge;
    std::unique_ptr<ShellSession> shell;
};

App::App(std::unique_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

std::unique_ptr<App> App::start(ChannelEndpoint& host, Options options) {
    HttpEngine::initialiseProcess();
    auto runtime = std::make_unique<Runtime>(host, std::move(options.paths));
    Runtime& rt = *runtime;
    rt.log.setThreadAffinity([&rt] { return rt.loop.onLogicThread(); },
                             [&rt](std::function<void()> work) { rt.loop.post(std::move(work)); });
    AppLog::setCurrent(&rt.log);
    console::setMirror([&rt](std::string_view text) { rt.log.mirrorConsole(text); });
    rt.loop.start();
    rt.loop.post([&rt, started = std::move(options.started), headless = options.headlessBridge] {
        if (headless) {
            rt.headlessBridge =
                std::make_unique<HeadlessBridge>(rt.loop.executor(), rt.actions, rt.hostChannels, rt.tasks);
            rt.headlessBridge->attach(rt.channels);
        } else {
            rt.shell = std::make_unique<ShellSession>(ShellSessionContext{
                rt.config, rt.bundles, rt.server, rt.variant, rt.splash, rt.log, rt.crypto, rt.actions,
                rt.hostChannels, rt.tasks, rt.clock, rt.paymentHttp, rt.loop.workers(),
                [&rt]() -> boost::asio::awaitable<bool> {
                    static const std::function<void()> alreadyServing;
                    co_return co_await rt.runBoot(alreadyServing);
                }});
            rt.shell->attach(rt.channels);
        }
        rt.tasks.spawn([](Runtime& rt, std::function<void(const std::optional<std::string>&)> started,
                          bool headless) -> boost::asio::awaitable<void> {
            // The host hears once that requests can be served, even when the sequence fails
            // before it gets that far.
            bool announced = false;
            auto announce = [&rt, &started, &announced] {
                if (announced) return;
                announced = true;
                if (started) started(rt.server.baseUrl());
            };
            const std::function<void()> serving = announce;
            const bool servicesUp = co_await rt.runBoot(serving);
            // Without them the shell would wait for ever: its error view offers "Try Again".
            if (!servicesUp && rt.shell) rt.shell->servicesFailed();
            announce();
            if (headless) co_await reportHeadlessStartup(rt.config, rt.bundles, rt.hostChannels);
        }(rt, std::move(started), headless));
    });
    return std::unique_ptr<App>(new App(std::move(runtime)));
}

App::~App() {
    Runtime& rt = *runtime_;
    // Cancelled tasks unwind on the loop; they must be gone, their clean-up done, before the
    // services they use are destroyed. Then the log stops taking lines from other threads; those
    // handed over before are queued ahead of the last flush, so none of them is lost.
    std::promise<void> finished;
    // The waits for detached children end too: the children live on, the client stops waiting.
    rt.loop.post([&rt, &finished] {
        rt.tasks.shutdown([&rt, &finished] {
            rt.reapers.shutdown([&rt, &finished] {
                console::setMirror(nullptr);
                rt.log.closeToOtherThreads();
                rt.loop.post([&rt, &finished] {
                    rt.log.flush();
                    finished.set_value();
                });
            });
        });
    });
    finished.get_future().wait();
    rt.loop.stop();
    AppLog::setCurrent(nullptr);
}

ChannelEndpoint& App::channels() {
    return runtime_->channels;
}
HostChannels& App::hostChannels() {
    return runtime_->hostChannels;
}

void App::reportPlatformError(const std::string& error) {
    runtime_->log.reportError(logName::platform, error);
}

std::optional<std::uint16_t> App::keptLoopbackPort(const AppPaths& paths) {
    return keptPort(keptPortFile(paths.supportDir));
}

bool App::reportToolkitError(const std::string& error) {
    bool taken = false;
    AppLog::withCurrent(
        [&](AppLog& log) { taken = log.reportError(std::string(toolkitErrorLabel), error, {}, false); });
    return taken;
}

void App::post(std::function<void()> work) {
    runtime_->loop.post(std::move(work));
}

}  // namespace velquin
