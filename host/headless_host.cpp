#include "headless_host.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "available_storage.hpp"
#include "core/channels.hpp"
#include "native_channels.hpp"
#include "shell/app.hpp"

namespace velquin::host {

namespace asio = boost::asio;

namespace {

// Standard output carries the protocol: one JSON object per line, never interleaved.
void emitLine(const nlohmann::ordered_json& object) {
    static std::mutex mutex;
    const std::string line =
        object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int runHeadless() {
    // The headless host's "main thread" is this one, running its own loop.
    asio::io_context mainLoop;
    auto work = asio::make_work_guard(mainLoop);
    ChannelEndpoint endpoint([&mainLoop](std::function<void()> fn) { asio::post(mainLoop, std::move(fn)); });
    registerDeviceSecurityChannel(endpoint);
    // No wakelock_channel: there is no display to keep awake, so it answers not-implemented.

    std::unique_ptr<App> app;
    std::thread reader;
    App::Options options;
    const std::string supportDir = options.paths.supportDir.string();
    options.started = [&] {
        emitLine({{"event", "started"}, {"localServerUrl", nullptr}, {"supportDir", supportDir}});
        asio::post(mainLoop, [&] {
            reader = std::thread([&] {
                std::string line;
                while (std::getline(std::cin, line)) {
                    if (line.empty()) continue;
                    const Json request = Json::parse(line, nullptr, false);
                    const Json id =
                        request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
                    emitLine({{"id", id}, {"error", "The bridge is not available in this build"}});
                }
                asio::post(mainLoop, [&] {
                    app.reset();  // writes the log
                    work.reset();
                });
            });
        });
    };
    app = App::start(endpoint, std::move(options));
    mainLoop.run();
    if (reader.joinable()) reader.join();
    return 0;
}

}  // namespace velquin::host
