#pragma once
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>

#include "actions/action_table.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "core/local_time.hpp"
#include "crypto/crypto_service.hpp"
#include "log/app_log.hpp"
#include "storage/local_storage_service.hpp"
#include "support/manual_clock.hpp"
#include "support/shell_callbacks.hpp"
#include "support/temp_dir.hpp"

namespace velquin::test {

// A dispatcher with the storage actions over a fresh support directory. The log is never
// initialised, so its lines stay readable in memory.
struct BridgeFixture : ::testing::Test {
    TempDir dir;
    ManualClock clock{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    AppLog log{clock, logSealOf(crypto), {dir / "logs", dir / "tmp", dir / "tmp" / "app", {}}};
    LocalStorageService storage{clock, crypto};
    ActionRegistry actions;
    ActionServices services;
    boost::asio::io_context context;
    ShellCallbacks callbacks;
    CallbackShell shell{callbacks};
    std::vector<Json> events;
    std::optional<BridgeDispatcher> dispatcher;

    std::filesystem::path support() const { return dir / "support"; }

    void SetUp() override {
        AppLog::setCurrent(&log);
        crypto.init();
        storage.init(support());
        services.storage = &storage;
        registerActions(actions, services, std::array{ActionGroup::storage, ActionGroup::shell});
        makeDispatcher();
        takeLogLines();
    }
    void TearDown() override { AppLog::setCurrent(nullptr); }

    // Rebuilds the dispatcher after a test has set callbacks.
    void makeDispatcher() {
        dispatcher.reset();
        dispatcher.emplace(context.get_executor(), actions, shell,
                           [this](const Json& e) { events.push_back(e); });
    }

    // One page call, run to the end together with the lifecycle work it started: its
    // BridgeResult or the text that rejects the page's promise.
    std::expected<Json, std::string> call(Json arguments) {
        std::optional<CallResult> outcome;
        boost::asio::co_spawn(
            context,
            [&]() -> boost::asio::awaitable<void> {
                outcome = co_await dispatcher->handle(std::move(arguments));
            },
            boost::asio::detached);
        context.run();
        context.restart();
        const CallResult& result = outcome.value();
        EXPECT_TRUE(result || result.error().kind == CallError::Kind::rejected)
            << "the dispatcher answers or rejects, never leaves a failure unanswered";
        if (!result) return std::unexpected(result.error().text);
        return *result;
    }
    std::expected<Json, std::string> send(Json message) {
        Json arguments = Json::array();
        arguments.push_back(std::move(message));
        return call(std::move(arguments));
    }
    Json ok(Json message) {
        auto outcome = send(std::move(message));
        EXPECT_TRUE(outcome.has_value()) << outcome.error();
        return outcome.value_or(Json("<rejected>"));
    }

    // Log lines written since the last call, without their time stamps.
    std::vector<std::string> takeLogLines() {
        std::vector<std::string> lines;
        const std::string& text = log.buffered();
        size_t start = consumed_;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start + 13, end - start - 13));
        consumed_ = start;
        return lines;
    }

  private:
    size_t consumed_ = 0;
};

inline Json parse(std::string_view text) {
    return Json::parse(text);
}

}  // namespace velquin::test
