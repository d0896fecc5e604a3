// Local notifications shown and tapped in a loop through the bridge, the library's notification
// service and the host's channels (a host that reports a click on each notification as soon as
// it is shown): every tap must reach the page once, and memory must stay flat from round to
// round.
//   notification_bench [ROUNDS] [PER_ROUND]   (default: 5 rounds of 1000)
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "actions/action_table.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "core/host_channels.hpp"
#include "notifications/host_notifier.hpp"
#include "notifications/local_notification_service.hpp"

namespace {

using namespace velquin;
namespace asio = boost::asio;

// Linux gives the resident size as a line such as "VmRSS:  5120 kB". Skipping the six characters
// of the label leaves strtol to pass over the blanks and stop at the unit, giving 5120. The result
// is -1 when no such line can be read.
long residentKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int perRound = argc > 2 ? std::atoi(argv[2]) : 1000;
    asio::io_context context;
    auto inline_ = [](std::function<void()> fn) { fn(); };
    ChannelEndpoint host{inline_};
    // Unlike the host's endpoint, which runs its work on the spot, this one posts to the context.
    // A tap sent from inside the "show" handler is thus handled after that handler has returned,
    // not nested within it.
    ChannelEndpoint library{[&context](std::function<void()> fn) { asio::post(context, std::move(fn)); }};
    HostChannels channels{host, context.get_executor()};
    HostNotifier notifier{channels};
    notifier.attach(library);
    LocalNotificationService service{notifier};

    // The desktop: each notification shown is clicked at once (on its body, or on its button
    // for every other one).
    host.setHandler(std::string(localNotificationsChannel),
                    [&](const std::string& method, const Json& args, Reply reply) {
                        // Answered before the tap is sent, so the call that shows the notification
                        // has its result first. Methods other than "show" get this answer and
                        // nothing more.
                        reply(MethodResult::ok(nullptr));
                        if (method != "show") return;
                        // Odd ids report the button and even ones the body: 1,000,003 gives
                        // "later", 1,000,004 gives null.
                        Json response{{"id", args["id"]},
                                      {"actionId", args["id"].get<int>() % 2 ? Json("later") : Json()},
                                      {"payload", args["payload"]}};
                        library.invoke(std::string(notificationResponsesChannel), "response",
                                       std::move(response), inline_, [](MethodResult) {});
                    });

    ActionRegistry actions;
    ActionServices services;
    services.notifications = &service;
    registerActions(actions, services, std::array{ActionGroup::notifications});
    std::map<std::int64_t, int> taps;
    long wrongPayloads = 0;
    ShellPort noShell;
    // This callback stands for the page: it counts the taps per id and rebuilds the expected
    // payload from the id, so a payload that arrives with another notification's id is noticed.
    BridgeDispatcher dispatcher(context.get_executor(), actions, noShell, [&](const Json& event) {
        const Json& payload = event["payload"];
        const auto id = payload["id"].get<std::int64_t>();
        ++taps[id];
        if (payload["payload"] != "p-" + std::to_string(id)) ++wrongPayloads;
    });
    // The tap is posted to the same context, so run() delivers it before returning, and the counts
    // are up to date after each call. The message is moved into the lambda, which co_spawn keeps
    // for as long as the coroutine runs.
    auto call = [&](Json message) {
        asio::co_spawn(
            context,
            [&dispatcher, message = std::move(message)]() -> asio::awaitable<void> {
                Json arguments = Json::array({message});
                co_await dispatcher.handle(std::move(arguments));
            },
            asio::detached);
        context.run();
        context.restart();
    };
    call(Json::parse(R"({"action":"INIT_LOCAL_NOTIFICATIONS","payload":{"defaultIcon":"ic",
                         "channel":{"id":"bench","name":"Bench"}}})"));

    std::printf("%-8s %12s %14s %12s\n", "round", "shown+tapped", "per tap (us)", "RSS (KiB)");
    bool allOnce = true;
    for (int round = 1; round <= rounds; ++round) {
        // Taps are counted afresh in each round, while the wrong payloads add up over the whole
        // run.
        taps.clear();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < perRound; ++i) {
            // The round is part of the id, so ids do not recur between rounds as long as a round
            // has at most 1,000,000 notifications: round 2, number 5 is 2,000,005.
            const std::int64_t id = static_cast<std::int64_t>(round) * 1'000'000 + i;
            call(Json{{"action", "SHOW_LOCAL_NOTIFICATION"},
                      {"payload",
                       {{"id", id},
                        {"iconResName", "ic"},
                        {"title", "Lesson ready"},
                        {"body", "Chapter " + std::to_string(i)},
                        {"payload", "p-" + std::to_string(id)},
                        {"actions", Json::array({{{"id", "later"}, {"title", "Later"}}})}}}});
        }
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        // The number of distinct ids reveals lost taps, and the loop below reveals repeated ones:
        // with 1,000 shown and one lost, the map holds 999.
        bool once = static_cast<int>(taps.size()) == perRound;
        for (const auto& [id, count] : taps) once &= count == 1;
        allOnce &= once;
        std::printf("%-8d %12zu %14.1f %12ld%s\n", round, taps.size(), took.count() / perRound, residentKib(),
                    once ? "" : "   NOT every tap exactly once");
    }
    std::printf("every tap delivered once: %s; payloads wrong: %ld\n", allOnce ? "yes" : "NO", wrongPayloads);
    return allOnce && wrongPayloads == 0 ? 0 : 1;
}
