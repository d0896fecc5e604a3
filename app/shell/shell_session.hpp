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
// The host is told what to show on "shell_view" and reports on "shell" (core/host_protocol.hpp);
// the checkout opens over the shell on "payment_view". Logic thread only.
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
