#include "bridge/headless_bridge.hpp"

#include "core/channels.hpp"
#include "core/host_channels.hpp"
#include "core/task_group.hpp"

namespace velquin {

HeadlessBridge::HeadlessBridge(boost::asio::any_io_executor executor, const ActionRegistry& actions,
                               HostChannels& host, TaskGroup& tasks)
    : dispatcher_(
          std::move(executor), actions, {},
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
