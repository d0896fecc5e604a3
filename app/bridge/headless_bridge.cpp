#include "bridge/headless_bridge.hpp"

#include <cstdio>

#include "core/channels.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"
#include "core/task_group.hpp"

namespace velquin {

// What the shell would have been asked to do, for whoever drives the bridge (a developer trying
// a page's calls, a test proving that the action read the keys it acts on).
void HeadlessBridge::Reports::report(const char* kind, Json fields) {
    fields["event"] = kind;
    host_.tell(protocol::HeadlessReport{std::move(fields)});
}

void HeadlessBridge::Reports::ready() {
    report("ready", Json::object());
}

void HeadlessBridge::Reports::navigate(const NavigateRequest& request) {
    Json target = Json::object();
    if (request.route) target["route"] = *request.route;
    if (request.sdkId) target["sdkId"] = *request.sdkId;
    report("navigate", Json{{"target", target}});
}

void HeadlessBridge::Reports::close(const std::optional<std::string>& reason) {
    report("close", Json{{"reason", reason ? Json(*reason) : Json()}});
}

void HeadlessBridge::Reports::error(const std::string& text) {
    report("error", Json{{"error", text}});
}

void HeadlessBridge::Reports::backgroundColour(std::uint32_t argb) {
    char text[10];
    std::snprintf(text, sizeof text, "#%08X", static_cast<unsigned>(argb));
    report("navColor", Json{{"argb", text}});
}

HeadlessBridge::HeadlessBridge(boost::asio::any_io_executor executor, const ActionRegistry& actions,
                               HostChannels& host, TaskGroup& tasks)
    : reports_(host),
      dispatcher_(std::move(executor), actions, reports_,
                  [&host](const Json& event) { host.tell(protocol::PageEvent{event}); }),
      tasks_(tasks) {}

void HeadlessBridge::attach(ChannelEndpoint& library) {
    wire::MessageTable<protocol::HeadlessBridgeChannel> table;
    table.on<protocol::HeadlessCall>([this](protocol::HeadlessCall call, wire::Respond<Json> answer) {
        // Each call is its own task: answers go back in the order the handlers finish.
        tasks_.spawn([](BridgeDispatcher& dispatcher, Json args,
                        wire::Respond<Json> answer) -> boost::asio::awaitable<void> {
            auto outcome = co_await dispatcher.handle(std::move(args));
            if (outcome)
                answer(std::move(*outcome));
            else
                answer.fail(outcome.error().text);
        }(dispatcher_, std::move(call.value), std::move(answer)));
    });
    std::move(table).serve(library);
}

}  // namespace velquin
