#include "bridge/headless_bridge.hpp"

#include <cstdio>

#include "core/channels.hpp"
#include "core/host_channels.hpp"
#include "core/task_group.hpp"

namespace velquin {

namespace {

// What the shell would have been asked to do, for whoever drives the bridge (a developer trying
// a page's calls, a test proving that the dispatcher read the keys it acts on).
BridgeCallbacks shellReports(HostChannels& host) {
    auto report = [&host](const char* kind, Json fields) {
        fields["event"] = kind;
        host.notify(std::string(headlessPageChannel), std::string(headlessShellReport), std::move(fields));
    };
    BridgeCallbacks callbacks;
    callbacks.ready = [report] { report("ready", Json::object()); };
    callbacks.navigate = [report](const Json& target) { report("navigate", Json{{"target", target}}); };
    callbacks.close = [report](const std::optional<std::string>& reason) {
        report("close", Json{{"reason", reason ? Json(*reason) : Json()}});
    };
    callbacks.error = [report](const std::string& error) { report("error", Json{{"error", error}}); };
    callbacks.navColor = [report](std::uint32_t argb) {
        char text[10];
        std::snprintf(text, sizeof text, "#%08X", static_cast<unsigned>(argb));
        report("navColor", Json{{"argb", text}});
    };
    return callbacks;
}

}  // namespace

HeadlessBridge::HeadlessBridge(boost::asio::any_io_executor executor, const ActionRegistry& actions,
                               HostChannels& host, TaskGroup& tasks)
    : dispatcher_(
          std::move(executor), actions, shellReports(host),
          [&host](const Json& event) { host.notify(std::string(headlessPageChannel), "event", event); }),
      tasks_(tasks) {}

void HeadlessBridge::attach(ChannelEndpoint& library) {
    library.setHandler(
        std::string(headlessBridgeChannel), [this](const std::string& method, Json args, Reply reply) {
            if (method != "call") return reply(MethodResult::notImplemented());
            // Each call is its own task: answers go back in the order the handlers finish.
            tasks_.spawn(
                [](BridgeDispatcher& dispatcher, Json args, Reply reply) -> boost::asio::awaitable<void> {
                    auto outcome = co_await dispatcher.handle(std::move(args));
                    reply(outcome ? MethodResult::ok(std::move(*outcome))
                                  : MethodResult::failure(outcome.error().text));
                }(dispatcher_, std::move(args), reply));
        });
}

}  // namespace velquin
