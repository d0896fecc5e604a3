/*
 * Runs the purchase service against a scripted store and review prompt, on one io_context and a
 * clock that the tests advance by hand. A test sets the scripted answers, starts a call with buy()
 * or run(), and settle() polls the context until no handler is ready. A purchase that waits for
 * its outcome is then fed through store.emit() or clock.advance(), each followed by settle() so
 * that the coroutine can react before the answer is read.
 */
#include "payments/purchase_service.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <list>

#include "payments/review_prompt.hpp"
#include "support/manual_clock.hpp"

namespace velquin {
namespace {

namespace asio = boost::asio;

// A store that answers what the test scripts and records what it was asked to do. Purchase
// updates reach the subscribers when the test emits them.
class ScriptedStore final : public PurchaseStore {
  public:
    // The defaults script a purchase that goes through, with nothing to clean up. A test
    // overwrites only the answers it is about.
    StoreResult<bool> availability = true;
    StoreResult<ProductQuery> query = ProductQuery{{{"course", "Course", "9,99 €", "EUR"}}, {}, std::nullopt};
    StoreResult<bool> started = true;
    StoreResult<std::vector<UnfinishedTransaction>> unfinished = std::vector<UnfinishedTransaction>{};
    StoreResult<std::vector<QueueTransaction>> queue = std::vector<QueueTransaction>{};
    bool failCompletion = false;

    // Holds only "available", "query" and "buy". Completions and cleanup go to lists of their own,
    // so a test can compare this one with the exact order of the three steps.
    std::vector<std::string> calls;
    std::vector<std::string> completed;
    std::vector<std::uint64_t> finished;
    std::vector<std::string> finishedQueue;
    std::optional<std::string> boughtWithToken;

    std::size_t subscribers() const { return listeners_.size(); }
    // Listeners run inside this call, but a coroutine they wake through the context goes on only
    // at the next settle().
    void emit(const PurchaseEvent& event) {
        auto copy = listeners_;  // a listener may unsubscribe while it runs
        for (auto& listener : copy) listener.second(event);
    }

    asio::awaitable<StoreResult<bool>> available() override {
        calls.push_back("available");
        co_return availability;
    }
    asio::awaitable<StoreResult<ProductQuery>> queryProducts(std::vector<std::string>) override {
        calls.push_back("query");
        co_return query;
    }
    asio::awaitable<StoreResult<bool>> buyNonConsumable(StoreProduct, std::string token) override {
        calls.push_back("buy");
        boughtWithToken = token;
        co_return started;
    }
    // The returned object is the registration: destroying it removes the listener. Ids count up
    // from 1 and are not reused, so one subscription can't remove another's entry.
    std::unique_ptr<StoreSubscription> subscribe(std::function<void(PurchaseEvent)> listener) override {
        const int id = ++nextId_;
        listeners_.emplace_back(id, std::move(listener));
        return std::make_unique<Subscription>(*this, id);
    }
    asio::awaitable<StoreResult<void>> completePurchase(PurchaseRecord record) override {
        if (failCompletion) co_return std::unexpected(StoreError{"completion refused"});
        completed.push_back(record.purchaseId);
        co_return StoreResult<void>{};
    }
    asio::awaitable<StoreResult<std::vector<UnfinishedTransaction>>> unfinishedTransactions() override {
        co_return unfinished;
    }
    asio::awaitable<StoreResult<void>> finishTransaction(std::uint64_t id) override {
        finished.push_back(id);
        co_return StoreResult<void>{};
    }
    asio::awaitable<StoreResult<std::vector<QueueTransaction>>> queueTransactions() override {
        co_return queue;
    }
    asio::awaitable<StoreResult<void>> finishQueueTransaction(std::string id, std::string) override {
        finishedQueue.push_back(id);
        co_return StoreResult<void>{};
    }

  private:
    // Keeps a reference to the store, so it must be destroyed before the store is.
    struct Subscription final : StoreSubscription {
        Subscription(ScriptedStore& store, int id) : store(store), id(id) {}
        ~Subscription() override {
            store.listeners_.remove_if([this](auto& l) { return l.first == id; });
        }
        ScriptedStore& store;
        int id;
    };
    std::list<std::pair<int, std::function<void(PurchaseEvent)>>> listeners_;
    int nextId_ = 0;
};

class ScriptedReview final : public ReviewPrompt {
  public:
    StoreResult<bool> availability = true;
    StoreResult<void> requested;
    asio::awaitable<StoreResult<bool>> available() override { co_return availability; }
    asio::awaitable<StoreResult<void>> request() override { co_return requested; }
};

// Every record carries the same purchaseId and date, so tests tell records apart by product,
// status and token. With pending left at true, the service has to complete the record at the
// store.
PurchaseRecord record(std::string product, PurchaseStatus status, std::optional<std::string> token = {},
                      bool pending = true) {
    PurchaseRecord r;
    r.productId = std::move(product);
    r.purchaseId = "2000001";
    r.status = status;
    r.transactionDate = "1765900000000";
    r.pendingCompletion = pending;
    r.appAccountToken = std::move(token);
    return r;
}

struct Purchases : ::testing::Test {
    asio::io_context context;
    test::ManualClock clock{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
    ScriptedStore store;
    ScriptedReview review;
    // Declared last because members are built in order and destroyed in reverse: the store, prompt
    // and clock it is given exist before it and outlive it.
    PurchaseService service{store, review, clock, "org.example.velquin", "linux"};

    // Starts a purchase and runs it until it waits for the store; the answer lands in the result.
    std::shared_ptr<std::optional<Json>> buy(Json payload) {
        // Shared between the caller and the coroutine, since the coroutine may write it long after
        // buy() has returned. An empty optional means that the purchase is still waiting.
        auto answer = std::make_shared<std::optional<Json>>();
        // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in
        // the coroutine frame, whereas captures would sit in the lambda object, which is gone once
        // this statement ends while the coroutine still runs.
        asio::co_spawn(
            context,
            [](PurchaseService& service, Json payload,
               std::shared_ptr<std::optional<Json>> answer) -> asio::awaitable<void> {
                *answer = co_await service.buyProduct(std::move(payload));
            }(service, std::move(payload), answer),
            asio::detached);
        settle();
        return answer;
    }
    // The context stops when it runs out of work, and a stopped context runs nothing until
    // restart() is called. poll() then runs what is ready, including handlers queued meanwhile,
    // and returns without waiting.
    void settle() {
        context.restart();
        context.poll();
    }
    // For calls that finish within one settle(), with no event or clock step in between. The
    // coroutine writes through a reference to the local answer, so it must be done before this
    // returns.
    Json run(asio::awaitable<Json> call) {
        Json answer;
        asio::co_spawn(
            context,
            [](asio::awaitable<Json> call, Json& answer) -> asio::awaitable<void> {
                answer = co_await std::move(call);
            }(std::move(call), answer),
            asio::detached);
        settle();
        return answer;
    }
    static Json payload() { return Json{{"productId", "course"}, {"txnId", "TXN-abc"}}; }
};

TEST_F(Purchases, AnswersOfTheStoreUpdates) {
    const Json success = {{"status", "SUCCESS"},
                          {"purchaseId", "2000001"},
                          {"productId", "course"},
                          {"transactionDate", "1765900000000"},
                          {"appBundleId", "org.example.velquin"}};
    struct Case {
        const char* name;
        std::vector<PurchaseEvent> events;
        Json answer;
    };
    // The attempt's token is TXN-abc. A record whose token matches without regard to case, such as
    // txn-ABC, or that has no token counts as this purchase and gives SUCCESS. A restored record
    // with TXN-old gives ALREADY_PURCHASED and names the old token. In the batch of two, both
    // records share purchaseId 2000001, so only productId "course" in the answer shows that the
    // second one decided.
    const std::vector<Case> cases = {
        {"pending then purchased",
         {std::vector{record("course", PurchaseStatus::pending, {}, false)},
          std::vector{record("course", PurchaseStatus::purchased, "TXN-abc")}},
         success},
        {"restored with the token in another case",
         {std::vector{record("course", PurchaseStatus::restored, "txn-ABC")}},
         success},
        {"no token (older store API)", {std::vector{record("course", PurchaseStatus::purchased)}}, success},
        {"restored with another token",
         {std::vector{record("course", PurchaseStatus::restored, "TXN-old")}},
         {{"status", "ALREADY_PURCHASED"},
          {"purchaseId", "2000001"},
          {"productId", "course"},
          {"originalAppAccountToken", "TXN-old"}}},
        {"another product's purchase is not the answer",
         {std::vector{record("other", PurchaseStatus::purchased, "TXN-abc"),
                      record("course", PurchaseStatus::purchased, "TXN-abc")}},
         success},
        {"an error of another product answers",
         {std::vector{[] {
             // The product filter that skips a purchased record of "other" does not apply to
             // errors: this one ends the attempt for "course".
             auto r = record("other", PurchaseStatus::error);
             r.error = "card declined";
             return r;
         }()}},
         {{"status", "FAILED"}, {"error", "card declined"}}},
        {"an error without an error object",
         {std::vector{record("course", PurchaseStatus::error)}},
         {{"status", "FAILED"}, {"error", "Purchase failed"}}},
        {"cancelled", {std::vector{record("course", PurchaseStatus::canceled)}}, {{"status", "CANCELLED"}}},
        {"stream error",
         {StreamFailed{"store went away"}},
         {{"status", "FAILED"}, {"error", "Purchase stream error: store went away"}}},
        {"stream end", {StreamEnded{}}, {{"status", "FAILED"}, {"error", "Purchase stream closed"}}},
    };
    for (const auto& c : cases) {
        store.completed.clear();
        const auto answer = buy(payload());
        ASSERT_FALSE(*answer) << c.name;
        EXPECT_EQ(store.boughtWithToken, "TXN-abc") << c.name;
        for (const auto& event : c.events) {
            store.emit(event);
            settle();
        }
        ASSERT_TRUE(*answer) << c.name;
        EXPECT_EQ(**answer, c.answer) << c.name;
        // The answer ends the attempt's subscription; a later update reaches nobody.
        EXPECT_EQ(store.subscribers(), 0u) << c.name;
    }
}

TEST_F(Purchases, RecordsWaitingForCompletionAreCompletedWhateverTheirProduct) {
    const auto answer = buy(payload());
    // Both records await completion. "other" is completed but gives no verdict; "course" is
    // completed too and its cancellation answers. The id is therefore listed twice below, as
    // record() gives both the same one.
    store.emit(
        std::vector{record("other", PurchaseStatus::purchased), record("course", PurchaseStatus::canceled)});
    settle();
    ASSERT_TRUE(*answer);
    EXPECT_EQ((**answer)["status"], "CANCELLED");
    EXPECT_EQ(store.completed, (std::vector<std::string>{"2000001", "2000001"}));

    // A completion the store refuses is logged and the next record decides.
    store.failCompletion = true;
    const auto second = buy(payload());
    store.emit(
        std::vector{record("course", PurchaseStatus::purchased), record("course", PurchaseStatus::canceled)});
    settle();
    ASSERT_TRUE(*second);
    // With an accepted completion the first record would have answered SUCCESS. CANCELLED shows
    // that a record whose completion failed is passed over, even for the right product.
    EXPECT_EQ((**second)["status"], "CANCELLED");
}

TEST_F(Purchases, NoVerdictForFifteenMinutesTimesOut) {
    const auto answer = buy(payload());
    // Steps to one millisecond before the limit, then onto it: the timeout fires at exactly
    // outcomeTimeout, not after it.
    clock.advance(PurchaseService::outcomeTimeout - std::chrono::milliseconds(1));
    settle();
    EXPECT_FALSE(*answer);
    clock.advance(std::chrono::milliseconds(1));
    settle();
    ASSERT_TRUE(*answer);
    EXPECT_EQ(**answer, (Json{{"status", "FAILED"}, {"error", "Purchase process timeout"}}));
    // This record would have meant SUCCESS a moment earlier. After the timeout it neither changes
    // the answer nor gets completed, though it is marked as pending completion.
    store.emit(std::vector{record("course", PurchaseStatus::purchased)});
    settle();
    EXPECT_EQ((**answer)["status"], "FAILED");
    EXPECT_TRUE(store.completed.empty());
}

TEST_F(Purchases, FailuresBeforeThePurchaseStarts) {
    struct Case {
        const char* name;
        Json payload;
        std::function<void(ScriptedStore&)> script;
        const char* error;
    };
    // An error from the availability check is replaced by a fixed message, so "x" is lost, while
    // an error of the product query reaches the answer as it is ("offline"). Json() is a null
    // payload and must be answered like one with missing fields.
    const std::vector<Case> cases = {
        {"no txnId", Json{{"productId", "course"}}, [](ScriptedStore&) {}, "Missing productId or txnId"},
        {"empty product", Json{{"productId", ""}, {"txnId", "t"}}, [](ScriptedStore&) {},
         "Missing productId or txnId"},
        {"no payload", Json(), [](ScriptedStore&) {}, "Missing productId or txnId"},
        {"store not available", payload(), [](ScriptedStore& s) { s.availability = false; },
         "In-app purchases not available"},
        {"availability fails", payload(),
         [](ScriptedStore& s) { s.availability = std::unexpected(StoreError{"x"}); },
         "In-app purchases not available"},
        {"not found", payload(),
         [](ScriptedStore& s) {
             // The second field lists the ids the store does not know. With both lists empty, as
             // in "empty query", the service gives a different message.
             s.query = ProductQuery{{}, {"course"}, std::nullopt};
         },
         "Product not found in store: course. Check App Store Connect configuration."},
        {"empty query", payload(), [](ScriptedStore& s) { s.query = ProductQuery{}; },
         "No product details returned for: course"},
        {"query fails", payload(), [](ScriptedStore& s) { s.query = std::unexpected(StoreError{"offline"}); },
         "offline"},
        {"not started", payload(), [](ScriptedStore& s) { s.started = false; },
         "Failed to start the purchase process"},
    };
    for (const auto& c : cases) {
        ScriptedStore fresh;
        c.script(fresh);
        PurchaseService local{fresh, review, clock, "org.example.velquin", "linux"};
        const Json answer = run(local.buyProduct(c.payload));
        EXPECT_EQ(answer, (Json{{"status", "FAILED"}, {"error", c.error}})) << c.name;
        if (std::string(c.error) == "Missing productId or txnId") {
            EXPECT_TRUE(fresh.calls.empty()) << c.name;
        }
        // Holds for "not started" too, where the service had already asked the store to buy.
        EXPECT_EQ(fresh.subscribers(), 0u) << c.name;
    }
}

TEST_F(Purchases, FinishedTransactionsAreCleanedUpBeforeEachPurchase) {
    // Ids arrive as text and are finished as numbers: "1001" becomes 1001. Both go, although only
    // one is for the product being bought.
    store.unfinished = std::vector<UnfinishedTransaction>{{"1001", "course", "t1"}, {"1002", "other", "t2"}};
    // q1 is still "purchasing" and must be left alone; the purchased q2 and the failed q3 are
    // finished.
    store.queue = std::vector<QueueTransaction>{
        {"q1", "purchasing", "course"}, {"q2", "purchased", "course"}, {"q3", "failed", "other"}};
    const auto answer = buy(payload());
    EXPECT_EQ(store.finished, (std::vector<std::uint64_t>{1001, 1002}));
    EXPECT_EQ(store.finishedQueue, (std::vector<std::string>{"q2", "q3"}));
    EXPECT_EQ(store.calls, (std::vector<std::string>{"available", "query", "buy"}));
    store.emit(std::vector{record("course", PurchaseStatus::canceled, {}, false)});
    settle();
    EXPECT_TRUE(*answer);

    // A cleanup that fails never fails the purchase.
    ScriptedStore broken;
    broken.unfinished = std::unexpected(StoreError{"sk2 down"});
    broken.queue = std::unexpected(StoreError{"sk1 down"});
    PurchaseService local{broken, review, clock, "org.example.velquin", "linux"};
    const auto started = std::make_shared<std::optional<Json>>();
    asio::co_spawn(
        context,
        [](PurchaseService& s, std::shared_ptr<std::optional<Json>> out) -> asio::awaitable<void> {
            *out = co_await s.buyProduct(payload());
        }(local, started),
        asio::detached);
    settle();
    EXPECT_EQ(broken.calls, (std::vector<std::string>{"available", "query", "buy"}));
    broken.emit(std::vector{record("course", PurchaseStatus::purchased, "TXN-abc", false)});
    settle();
    ASSERT_TRUE(*started);
    EXPECT_EQ((**started)["status"], "SUCCESS");
}

TEST_F(Purchases, AvailabilityAndReviewAnswers) {
    // The "error" key appears only when the check itself failed; a plain "no" is answered without
    // it, as the desktop case below shows.
    EXPECT_EQ(run(service.checkAvailable()), (Json{{"available", true}}));
    store.availability = std::unexpected(StoreError{"no store"});
    EXPECT_EQ(run(service.checkAvailable()), (Json{{"available", false}, {"error", "no store"}}));

    EXPECT_EQ(run(service.requestReview()), (Json{{"success", true}, {"available", true}}));
    review.requested = std::unexpected(StoreError{"refused"});
    EXPECT_EQ(run(service.requestReview()),
              (Json{{"success", false}, {"available", true}, {"error", "refused"}}));
    review.availability = false;
    // review.requested still holds the "refused" error, yet the answer has no error: an
    // unavailable prompt is answered without the result of a request.
    EXPECT_EQ(run(service.requestReview()), (Json{{"success", false}, {"available", false}}));

    // What a desktop without a store answers.
    UnavailableStore none;
    UnavailableReviewPrompt noPrompt;
    PurchaseService shipped{none, noPrompt, clock, "org.example.velquin", "linux"};
    EXPECT_EQ(run(shipped.checkAvailable()), (Json{{"available", false}}));
    EXPECT_EQ(run(shipped.buyProduct(payload())),
              (Json{{"status", "FAILED"}, {"error", "In-app purchases not available"}}));
    EXPECT_EQ(run(shipped.requestReview()), (Json{{"success", false}, {"available", false}}));
}

}  // namespace
}  // namespace velquin
