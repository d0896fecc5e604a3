// Parsing and routing of page messages: any bytes, taken as the argument list of a call (or,
// when they are not JSON, as the message text itself), must get an answer or a rejection.
// Inputs are short, so one form expands into deep nesting: 0xFF, two bytes n, then A 0x00 B
// stands for A, 2n levels of "[" (or of {"a": when n is odd), their closers, then B.
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "actions/action_table.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "core/clock.hpp"
#include "crypto/crypto_service.hpp"
#include "storage/local_storage_service.hpp"

namespace {

using namespace velquin;

struct NoTimers final : Clock {
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::unique_ptr<Timer> makeTimer() override { return nullptr; }
};

struct Harness {
    NoTimers clock;
    CryptoService crypto{"fuzzseed", ComponentLogger("Crypto")};
    LocalStorageService storage{clock, crypto};
    ActionRegistry actions;
    ActionServices services;
    ShellPort noShell;
    boost::asio::io_context context;
    std::optional<BridgeDispatcher> dispatcher;

    Harness() {
        char pattern[] = "/tmp/velquin-fuzz-XXXXXX";
        crypto.init();
        storage.init(::mkdtemp(pattern));
        services.storage = &storage;
        registerActions(actions, services, std::array{ActionGroup::storage, ActionGroup::shell});
        dispatcher.emplace(context.get_executor(), actions, noShell, [](const Json&) {});
    }
    ~Harness() { std::filesystem::remove_all(storage.root()); }

    void call(Json arguments) {
        boost::asio::co_spawn(
            context,
            [this, arguments = std::move(arguments)]() -> boost::asio::awaitable<void> {
                (void)co_await dispatcher->handle(arguments);
            },
            boost::asio::detached);
        context.run();
        context.restart();
    }
};

// The input as text, with the nesting form expanded.
std::string inputText(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    if (size < 3 || data[0] != 0xFF) return raw;
    const size_t levels = (size_t{data[1]} << 8 | data[2]) * 2;
    const bool objects = (data[2] & 1) != 0;
    const std::string rest = raw.substr(3);
    const size_t split = std::min(rest.find('\0'), rest.size());
    std::string text = rest.substr(0, split);
    text.reserve(text.size() + levels * 6 + rest.size());
    for (size_t i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
    text += objects ? "1" : "";
    for (size_t i = 0; i < levels; ++i) text += objects ? '}' : ']';
    if (split < rest.size()) text += rest.substr(split + 1);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    const std::string text = inputText(data, size);
    // Parsed the way the hosts parse what reaches them.
    auto parsed = parseJson(text);
    Json arguments;
    if (parsed) {
        arguments = std::move(*parsed);
    } else {
        arguments = Json::array();
        arguments.push_back(text);
    }
    // The download root moves file operations to any directory the page names, and CLEAR_PROJECT
    // deletes below it: keep the fuzzer's mutations away from the machine's own directories.
    if (arguments.dump(-1, ' ', false, Json::error_handler_t::replace).find("download_root") !=
        std::string::npos)
        return 0;
    harness.call(std::move(arguments));
    return 0;
}
