#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "config/app_variant.hpp"
#include "config/global_state_service.hpp"
#include "core/network_budget.hpp"
#include "core/task_group.hpp"
#include "crypto/crypto_service.hpp"
#include "storage/local_storage_service.hpp"
#include "support/fake_http_client.hpp"
#include "support/held_http_client.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

using test::FakeHttpClient;

const std::vector<std::string> endpoints = {"https://a.test/doc", "https://b.test/doc", "https://c.test/doc"};
constexpr const char* goodDocument =
    R"({"id":"g","all_flutter_sdks":[{"local_path":"static-sdk-assets/main"}]})";
constexpr const char* otherDocument =
    R"({"id":"g","all_flutter_sdks":[{"local_path":"static-sdk-assets/other"}]})";

FakeHttpClient::Answer withEtag(const char* body, std::string etag) {
    return FakeHttpClient::ok(200, body, {{"etag", {std::move(etag)}}});
}

struct GlobalStateServiceTest : ::testing::Test {
    test::TempDir dir;
    test::ManualClock clock{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    LocalStorageService storage{clock, crypto};
    AppVariant variant{dir / "no_variant.json"};
    FakeHttpClient http;

    void SetUp() override {
        crypto.init();
        storage.init(dir / "support");
    }

    // One start of the client: a fresh service over the same storage, loaded once.
    std::unique_ptr<GlobalStateService> load() {
        auto service = std::make_unique<GlobalStateService>(
            storage, http, variant, endpoints, InstallationFacts{"dev.test", "1.0", "1", "linux", "12"});
        test::runToEnd(service->init());
        return service;
    }

    static std::string mainFolder(const GlobalStateService& service) {
        const auto& config = const_cast<GlobalStateService&>(service).config().get();
        return config && !config->sdks.empty() ? config->sdks.front().bundleFolder() : "(none)";
    }
};

TEST_F(GlobalStateServiceTest, AsksTheEndpointsInOrderUntilOneAnswersAUsableDocument) {
    http.push(FakeHttpClient::failing(HttpError::Kind::connection, "Connection failed: refused"));
    http.push(FakeHttpClient::ok(500, "oops"));
    http.push(FakeHttpClient::ok(200, goodDocument));
    const auto service = load();

    ASSERT_EQ(http.asked().size(), 3u);  // the fourth endpoint is never asked
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(http.asked()[i].method, "GET");
        EXPECT_TRUE(http.asked()[i].url.starts_with(endpoints[i] + "?")) << http.asked()[i].url;
    }
    EXPECT_EQ(service->state().get(), GlobalAppState::running);
    EXPECT_EQ(mainFolder(*service), "main");
    EXPECT_FALSE(service->errorMessage());
}

TEST_F(GlobalStateServiceTest, NoEndpointAndNoCacheEndsInTheErrorState) {
    const auto service = load();  // nothing scripted: every endpoint fails to connect
    EXPECT_EQ(http.asked().size(), endpoints.size());
    EXPECT_EQ(service->state().get(), GlobalAppState::error);
    EXPECT_EQ(service->errorMessage(), std::string(GlobalStateService::noConfigMessage));
}

TEST_F(GlobalStateServiceTest, BadDocumentsAreSkippedForTheNextEndpoint) {
    const std::vector<FakeHttpClient::Answer> bad = {
        FakeHttpClient::ok(200, ""),
        FakeHttpClient::ok(200, "   "),
        FakeHttpClient::ok(200, "[1,2]"),
        FakeHttpClient::ok(200, "{broken"),
        FakeHttpClient::ok(200, R"({"id":5})"),
        FakeHttpClient::ok(200, R"({"all_flutter_sdks":"nope"})"),
        FakeHttpClient::ok(200, R"({"all_flutter_sdks":[{"local_path":7}]})"),
        FakeHttpClient::ok(200, goodDocument, {{"etag", {"\"a\"", "\"b\""}}}),  // two ETags
        FakeHttpClient::ok(404, goodDocument),
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        test::TempDir fresh;
        LocalStorageService own(clock, crypto);
        own.init(fresh / "support");
        FakeHttpClient client;
        client.push(bad[i]);
        client.push(withEtag(otherDocument, "\"good\""));
        GlobalStateService service(own, client, variant, endpoints, InstallationFacts{});
        test::runToEnd(service.init());
        EXPECT_EQ(client.asked().size(), 2u) << "case " << i;
        EXPECT_EQ(service.state().get(), GlobalAppState::running) << "case " << i;
        EXPECT_EQ(mainFolder(service), "other") << "case " << i;
    }
}

TEST_F(GlobalStateServiceTest, TheStoredDocumentServesTheNextStartAnd304KeepsIt) {
    http.push(withEtag(goodDocument, "\"v1\""));
    load();

    // The next start sends the stored ETag; 304 ends the search with the cached document.
    http.push(FakeHttpClient::ok(304));
    const auto second = load();
    ASSERT_EQ(http.asked().size(), 2u);
    EXPECT_EQ(http.asked()[1].header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(second->state().get(), GlobalAppState::running);
    EXPECT_EQ(mainFolder(*second), "main");

    // Offline, the cached document still starts the client.
    const auto offline = load();
    EXPECT_EQ(offline->state().get(), GlobalAppState::running);
    EXPECT_EQ(mainFolder(*offline), "main");
}

TEST_F(GlobalStateServiceTest, AnEtagIsKeptOnlyFromADocumentThatCarriedOne) {
    // A first start without any stored ETag sends no condition.
    http.push(withEtag(goodDocument, "\"v1\""));
    load();
    EXPECT_FALSE(http.asked()[0].header("If-None-Match"));

    // A new document without an ETag replaces the document but keeps the known ETag.
    http.push(FakeHttpClient::ok(200, otherDocument));
    const auto second = load();
    EXPECT_EQ(http.asked()[1].header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(mainFolder(*second), "other");

    http.push(withEtag(goodDocument, "\"v2\""));
    load();
    EXPECT_EQ(http.asked()[2].header("If-None-Match"), "\"v1\"");
    http.push(FakeHttpClient::ok(304));
    const auto fourth = load();
    EXPECT_EQ(http.asked()[3].header("If-None-Match"), "\"v2\"");
    EXPECT_EQ(mainFolder(*fourth), "main");
}

// Starts with a network budget, on endpoints that take requests and hold their answers.
struct GlobalStateServiceBudgetTest : GlobalStateServiceTest {
    static constexpr std::chrono::milliseconds budget{3000};
    boost::asio::io_context context;
    TaskGroup tasks{context.get_executor(), [](std::exception_ptr e) { std::rethrow_exception(e); }};
    NetworkBudget networkBudget{clock, tasks, budget};
    test::HeldHttpClient network{http};
    std::unique_ptr<GlobalStateService> service;
    bool initEnded = false;

    void TearDown() override {
        tasks.cancelAll();
        network.releaseAll();
        drive();
    }

    // Caches `document` as a start on a network that answered would.
    void cache(const char* document, const char* etag) {
        http.push(withEtag(document, etag));
        load();
    }
    // A start that runs until it waits for the network or the clock.
    void start() {
        service = std::make_unique<GlobalStateService>(storage, network, variant, endpoints,
                                                       InstallationFacts{}, &networkBudget);
        initEnded = false;
        boost::asio::co_spawn(context, service->init(), [this](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
            initEnded = true;
        });
        drive();
    }
    // Runs what is ready; the rest waits for the held requests or the clock.
    void drive() {
        do context.restart();
        while (context.poll() > 0);
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        drive();
    }
    void answer() {
        network.releaseAll();
        drive();
    }
};

TEST_F(GlobalStateServiceBudgetTest, ASilentNetworkGetsTheBudgetThenTheCachedDocumentServes) {
    cache(goodDocument, "\"v1\"");
    start();
    advance(budget - std::chrono::milliseconds(1));
    EXPECT_FALSE(initEnded);
    EXPECT_EQ(service->state().get(), GlobalAppState::loading);
    advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(initEnded);
    EXPECT_EQ(service->state().get(), GlobalAppState::running);
    EXPECT_EQ(mainFolder(*service), "main");
    // The first endpoint is still being asked.
    EXPECT_EQ(network.held(), 1u);
}

TEST_F(GlobalStateServiceBudgetTest, ALaterDocumentIsStoredForTheNextStartNotPublished) {
    cache(goodDocument, "\"v1\"");
    start();
    advance(budget);
    ASSERT_TRUE(initEnded);

    // The first endpoint fails late, the second answers a new document: stored, not in use.
    http.push(FakeHttpClient::failing(HttpError::Kind::connectTimeout, "Connection timed out"));
    http.push(withEtag(otherDocument, "\"v2\""));
    answer();
    answer();
    EXPECT_EQ(network.held(), 0u);
    EXPECT_EQ(mainFolder(*service), "main");
    EXPECT_EQ(service->state().get(), GlobalAppState::running);

    // The next start uses it and asks with its ETag.
    http.push(FakeHttpClient::ok(304));
    const auto next = load();
    EXPECT_EQ(mainFolder(*next), "other");
    EXPECT_EQ(http.asked().back().header("If-None-Match"), "\"v2\"");
}

TEST_F(GlobalStateServiceBudgetTest, AnAnswerWithinTheBudgetIsUsedOnThisStart) {
    struct Case {
        const char* name;
        FakeHttpClient::Answer answer;
        const char* folder;
    };
    const Case cases[] = {
        {"new document", withEtag(otherDocument, "\"v2\""), "other"},
        {"not modified", FakeHttpClient::ok(304), "main"},
    };
    for (const auto& c : cases) {
        cache(goodDocument, "\"v1\"");
        start();
        advance(budget / 2);
        http.push(c.answer);
        answer();
        EXPECT_TRUE(initEnded) << c.name;
        EXPECT_EQ(service->state().get(), GlobalAppState::running) << c.name;
        EXPECT_EQ(mainFolder(*service), c.folder) << c.name;
        EXPECT_EQ(network.held(), 0u) << c.name;
    }
}

TEST_F(GlobalStateServiceBudgetTest, WithoutACachedDocumentTheEndpointsAreWaitedFor) {
    start();
    advance(budget * 10);
    EXPECT_FALSE(initEnded);
    EXPECT_EQ(service->state().get(), GlobalAppState::loading);

    // Every endpoint fails in turn: the error state with the usual text.
    for (std::size_t i = 0; i < endpoints.size(); ++i) answer();
    ASSERT_TRUE(initEnded);
    EXPECT_EQ(service->state().get(), GlobalAppState::error);
    EXPECT_EQ(service->errorMessage(), std::string(GlobalStateService::noConfigMessage));
}

TEST_F(GlobalStateServiceBudgetTest, ASecondInitStopsTheSearchTheFirstLeftBehind) {
    cache(goodDocument, "\"v1\"");
    start();
    advance(budget);
    ASSERT_TRUE(initEnded);
    const std::size_t asked = http.asked().size();

    // "Try Again": a new init on the same service; the first search's endpoint then fails and it
    // asks no further, while the new one asks from the first endpoint.
    initEnded = false;
    boost::asio::co_spawn(context, service->init(), [this](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
        initEnded = true;
    });
    drive();
    EXPECT_EQ(network.held(), 2u);
    http.push(FakeHttpClient::failing(HttpError::Kind::connection, "refused"));
    http.push(FakeHttpClient::ok(304));
    answer();
    EXPECT_TRUE(initEnded);
    EXPECT_EQ(network.held(), 0u);
    EXPECT_EQ(http.asked().size(), asked + 2);
}

}  // namespace
}  // namespace velquin
