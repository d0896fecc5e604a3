#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <string_view>

namespace velquin {

class ActionRegistry;
class AppLog;
class AppVariant;
class ChannelEndpoint;
class Clock;
class CryptoService;
class GlobalStateService;
class HostChannels;
class LocalServer;
class SdkBundleStore;
class SplashService;
class TaskGroup;
class HttpClient;

// The host's side of the shell: what it is told ("shell_view": render, trust, load, runScript,
// reload) and what it reports (library channel "shell": the web view's events, the page's bridge
// calls with their frame's origins, the buttons of the splash and error views).
inline constexpr std::string_view shellViewChannel = "shell_view";
inline constexpr std::string_view shellChannel = "shell";
// The checkout over the shell: method "open" with the OPEN_WEBVIEW payload ({"url", "title",
// "initScript"}) answers {"outcome": text or null} once the payment view has closed.
inline constexpr std::string_view paymentViewChannel = "payment_view";

struct ShellSessionContext {
    GlobalStateService& config;
    SdkBundleStore& bundles;
    LocalServer& server;
    AppVariant& variant;
    SplashService& splash;
    AppLog& log;
    const CryptoService& crypto;
    const ActionRegistry& actions;
    HostChannels& host;
    TaskGroup& tasks;
    Clock& clock;
    // The payment callback's requests.
    HttpClient& paymentHttp;
    // Where the share-logs archive is made, off the logic thread.
    boost::asio::thread_pool& workers;
    // Runs the services' start-up again after it failed; true when they are up.
    std::function<boost::asio::awaitable<bool>()> restartServices;
};

// The shell screen wired to the host: a web view over channels, the bridge, the payment path.
// Logic thread only.
class ShellSession {
  public:
    explicit ShellSession(ShellSessionContext context);
    ~ShellSession();

    // Answers the host's reports on `library`.
    void attach(ChannelEndpoint& library);
    // The screen mounts: the host shows the window's content and creates the web view. Once.
    void mount();
    // The services the shell needs (cipher, log, storage) failed to start: the error view.
    void servicesFailed();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velquin
