#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/channels.hpp"
#include "core/settings.hpp"

namespace velquin {

class HostChannels;

// The library's entry: the running application logic. The host creates it once, on its main
// thread, and keeps it until the process ends.
class App {
  public:
    struct Options {
        AppPaths paths = AppPaths::fromEnvironment();
        // Called on the logic thread when the start-up sequence has finished (or failed), with
        // the loopback server's address when it is serving.
        std::function<void(const std::optional<std::string>& localServerUrl)> started;
        // Serve the bridge on channels instead of a web view (velquin --headless).
        bool headlessBridge = false;
    };

    // Main thread. Starts the logic thread and schedules the start-up sequence; returns at once.
    // `host` answers the host's channels on the host's thread and must outlive the App.
    static std::unique_ptr<App> start(ChannelEndpoint& host, Options options);
    static std::unique_ptr<App> start(ChannelEndpoint& host) { return start(host, Options{}); }

    // Main thread. Lets queued work run, writes the log and stops the logic thread.
    ~App();

    // The library's own channels, for events from the host. Handlers run on the logic thread.
    ChannelEndpoint& channels();
    // Logic thread.
    HostChannels& hostChannels();

    // Any thread. An error that escaped a callback of the platform: logged as "Platform",
    // echoed to the console; the process goes on.
    void reportPlatformError(const std::string& error);
    // Any thread, at any time. A critical message of the toolkit: logged, not echoed (the toolkit
    // prints it). false when no running library's log took it (none yet, or shutting down).
    static bool reportToolkitError(const std::string& error);
    // Any thread, before start() too: the loopback port the server keeps between runs (the
    // portal's web data belongs to its origin); none before the first run has kept one.
    static std::optional<std::uint16_t> keptLoopbackPort(const AppPaths& paths);
    // Any thread: runs `work` on the logic thread.
    void post(std::function<void()> work);

    struct Runtime;

  private:
    explicit App(std::unique_ptr<Runtime> runtime);
    std::unique_ptr<Runtime> runtime_;
};

// The source label of the toolkit's error reports.
inline constexpr std::string_view toolkitErrorLabel = "GtkCritical";

}  // namespace velquin
