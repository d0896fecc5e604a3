/*
 * Answers the page's store requests with JSON: availability, a review prompt and the purchase of
 * one product. A purchase first finishes leftover transactions, looks the product up, subscribes
 * to updates and starts a timer, and only then asks the store to buy. Updates, stream failures and
 * the time-out all enter one inbox, which awaitOutcome reads in order until decide yields an
 * answer. Store errors become FAILED answers or log lines, depending on whether the purchase can
 * go on without the step.
 */
#include "payments/purchase_service.hpp"

#include <charconv>

#include "core/ascii.hpp"
#include "core/clock.hpp"
#include "payments/detail/event_inbox.hpp"
#include "payments/review_prompt.hpp"

namespace velquin {

namespace asio = boost::asio;

namespace {

// An empty marker that lets the timer speak through the same inbox as the store's events, so one
// wait covers both.
struct TimedOut {};
using Signal = std::variant<std::vector<PurchaseRecord>, StreamFailed, StreamEnded, TimedOut>;
using Inbox = detail::EventInbox<Signal>;

Json failed(std::string error) {
    return Json{{"status", "FAILED"}, {"error", std::move(error)}};
}

// A value that is missing and one that is not a string look the same to the caller: both give "".
std::string textOf(const Json& payload, const char* key) {
    const auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string orNull(const std::optional<std::string>& value) {
    return value ? *value : "null";
}

std::string joined(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) text += (i > 0 ? ", " : "") + items[i];
    return text + "]";
}

// For the log only. matchesTxnId compares exactly and is false without a token, whereas delivered
// ignores case, so the log can show false for a token that is accepted there.
std::string describe(const PurchaseRecord& r, const std::string& txnId) {
    return "[IAP] Purchase update: productID=\"" + r.productId +
           "\", status=" + std::string(toString(r.status)) + ", purchaseID=\"" + r.purchaseId +
           "\", runtimeType=" + r.typeName + ", transactionDate=\"" + r.transactionDate +
           "\", pendingCompletePurchase=" + (r.pendingCompletion ? "true" : "false") +
           ", appAccountToken=\"" + orNull(r.appAccountToken) +
           "\", originalTxnId=\"null\", expectedTxnId=\"" + txnId +
           "\", matchesTxnId=" + (r.appAccountToken == txnId ? "true" : "false") +
           ", verificationData.source=\"" + r.verificationSource + "\", error=" + orNull(r.error);
}

}  // namespace

// One purchase in flight: its product, the portal's transaction id, and the updates, stream
// failures and time-out that reach it, in order. The subscription goes with the attempt.
struct PurchaseService::Attempt {
    Attempt(StoreProduct product, std::string txnId) : product(std::move(product)), txnId(std::move(txnId)) {}
    StoreProduct product;
    std::string txnId;
    // Shared because the store and timer callbacks hold it too: one that fires late still has a
    // live inbox to push into, even after the attempt is gone.
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::unique_ptr<StoreSubscription> subscription;
    std::unique_ptr<Timer> timeout;
};

// The store, review prompt and clock are kept by reference and must outlive the service and its
// running coroutines.
PurchaseService::PurchaseService(PurchaseStore& store, ReviewPrompt& review, Clock& clock,
                                 std::string appBundleId, std::string platform)
    : store_(store),
      review_(review),
      clock_(clock),
      appBundleId_(std::move(appBundleId)),
      platform_(std::move(platform)) {}

asio::awaitable<Json> PurchaseService::checkAvailable() {
    log_.info("[IAP] Checking IAP availability...");
    const auto available = co_await store_.available();
    // A check that fails is reported as unavailable, with the error text added to tell it from a
    // plain "no".
    if (!available) {
        log_.error("[IAP] IAP_CHECK_AVAILABLE error", available.error().text);
        co_return Json{{"available", false}, {"error", available.error().text}};
    }
    log_.info("[IAP] IAP available: " + std::string(*available ? "true" : "false") +
              ", platform: " + platform_);
    co_return Json{{"available", *available}};
}

asio::awaitable<Json> PurchaseService::requestReview() {
    const auto available = co_await review_.available();
    if (!available) {
        log_.error("[Review] requestReview error", available.error().text);
        co_return Json{{"success", false}, {"available", true}, {"error", available.error().text}};
    }
    log_.info("[Review] isAvailable=" + std::string(*available ? "true" : "false"));
    if (!*available) co_return Json{{"success", false}, {"available", false}};
    if (const auto requested = co_await review_.request(); !requested) {
        log_.error("[Review] requestReview error", requested.error().text);
        co_return Json{{"success", false}, {"available", true}, {"error", requested.error().text}};
    }
    log_.info("[Review] Review dialog requested successfully");
    // Success means that the request returned without an error; whether the user saw a dialog or
    // left a review is not known here.
    co_return Json{{"success", true}, {"available", true}};
}

asio::awaitable<Json> PurchaseService::buyProduct(Json payload) {
    // A payload that is not an object becomes an empty one, so both fields read as "" and the call
    // ends at the check for missing values.
    if (!payload.is_object()) payload = Json::object();
    const std::string productId = textOf(payload, "productId");
    const std::string txnId = textOf(payload, "txnId");
    log_.info("[IAP] BUY_PRODUCT called: productId=\"" + productId + "\", txnId=\"" + txnId + "\"");
    log_.info("[IAP] Full payload: " + payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (productId.empty() || txnId.empty()) {
        log_.warn("[IAP] Missing productId or txnId — aborting");
        co_return failed("Missing productId or txnId");
    }
    // buy takes both strings by reference. They live in this coroutine's frame, which stays until
    // the awaited call is done.
    co_return co_await buy(productId, txnId);
}

// Both ids must be non-empty, as buyProduct ensures. The steps run in a fixed order, and each
// early return destroys the attempt, if there is one, with its subscription and timer.
asio::awaitable<Json> PurchaseService::buy(const std::string& productId, const std::string& txnId) {
    const auto exception = [this](const StoreError& error) {
        log_.error("[IAP] BUY_PRODUCT exception: " + error.text);
        return failed(error.text);
    };
    const auto available = co_await store_.available();
    log_.info("[IAP] Store available: " + (available ? std::string(*available ? "true" : "false") : "error"));
    // A failed check and a store that says no get the same answer; only the log line above tells
    // them apart.
    if (!available || !*available) co_return failed("In-app purchases not available");
    // Runs before the subscription and the new purchase exist, so it deals with leftovers only.
    // Its failures do not stop the purchase, and the count is only logged.
    const int cleaned = co_await cleanUpUnfinishedTransactions();
    log_.info("[IAP] Cleaned up " + std::to_string(cleaned) + " pending StoreKit transaction(s)");

    log_.info("[IAP] Querying store for product ID: \"" + productId + "\"");
    // Named: GCC 12 mishandles an initializer list inside a co_await expression.
    std::vector<std::string> ids{productId};
    const auto query = co_await store_.queryProducts(std::move(ids));
    // This is a query that failed outright. An error carried inside a query that did succeed is
    // just logged, and the two lists decide what happens next.
    if (!query) co_return exception(query.error());
    log_.info("[IAP] Query result — found: " + std::to_string(query->products.size()) +
              ", notFound: " + joined(query->notFound) + ", error: " + orNull(query->error));
    // Checked before the empty list, because an unknown id usually leaves that list empty as well
    // and this answer can say what to look at.
    if (!query->notFound.empty()) {
        log_.error(
            "[IAP] Product NOT FOUND in store: \"" + productId +
            "\". notFoundIDs=" + joined(query->notFound) +
            ". Make sure this product ID is configured in App Store Connect and the app is signed with the "
            "correct provisioning profile.");
        co_return failed("Product not found in store: " + productId +
                         ". Check App Store Connect configuration.");
    }
    // Also guards front() below, which needs at least one element. A single id was asked for, so
    // the first product is the one wanted.
    if (query->products.empty()) {
        log_.error("[IAP] Product query returned empty list for \"" + productId + "\"");
        co_return failed("No product details returned for: " + productId);
    }
    Attempt attempt(query->products.front(), txnId);
    // Refers to the attempt's own copy, which stays valid across the waits below.
    const StoreProduct& product = attempt.product;
    log_.info("[IAP] Product found: id=\"" + product.id + "\", title=\"" + product.title + "\", price=\"" +
              product.price + "\", currencyCode=\"" + product.currencyCode + "\"");

    // Listening before the purchase starts, so that no update is missed.
    log_.info("[IAP] Setting up purchase stream listener BEFORE buy call...");
    // The lambda captures the inbox and not the attempt, which may end first. The visit repacks
    // each kind of store event as a Signal, the wider variant that also has TimedOut.
    attempt.subscription = store_.subscribe([inbox = attempt.inbox](PurchaseEvent event) {
        std::visit([&inbox](auto&& value) { inbox->push(Signal(std::move(value))); }, std::move(event));
    });
    attempt.timeout = clock_.makeTimer();
    // The clock starts before the buy call, so the time the store takes to start the purchase
    // counts too. The signal is read only once awaitOutcome runs.
    attempt.timeout->start(outcomeTimeout, [inbox = attempt.inbox] { inbox->push(TimedOut{}); });

    log_.info("[IAP] Starting buyNonConsumable: appAccountToken(txnId)=\"" + txnId + "\"");
    const auto started = co_await store_.buyNonConsumable(product, txnId);
    if (!started) co_return exception(started.error());
    log_.info("[IAP] buyNonConsumable initiated: success=" + std::string(*started ? "true" : "false"));
    // Two ways of not starting: an error was handled above with its own text, and a plain false
    // gets a fixed one. No update is awaited in either case.
    if (!*started) {
        log_.error("[IAP] buyNonConsumable returned false — purchase not started");
        co_return failed("Failed to start the purchase process");
    }
    log_.info("[IAP] Waiting for purchase update...");
    // Awaited here rather than handed on, because awaitOutcome holds a reference to the local
    // attempt.
    co_return co_await awaitOutcome(attempt);
}

asio::awaitable<Json> PurchaseService::awaitOutcome(Attempt& attempt) {
    for (;;) {
        // Signals come out in the order they went in, so an update queued ahead of the time-out is
        // still handled first.
        Signal signal = co_await attempt.inbox->next();
        if (std::holds_alternative<TimedOut>(signal)) co_return failed("Purchase process timeout");
        if (const auto* stream = std::get_if<StreamFailed>(&signal)) {
            log_.error("[IAP] Purchase stream error", stream->error);
            co_return failed("Purchase stream error: " + stream->error);
        }
        if (std::holds_alternative<StreamEnded>(signal)) co_return failed("Purchase stream closed");
        // The other three kinds have returned by now, so this get cannot throw. The records stay
        // inside `signal`, which outlives the waits in the loop below.
        const auto& records = std::get<std::vector<PurchaseRecord>>(signal);
        log_.info("[IAP] Purchase stream event: " + std::to_string(records.size()) + " item(s)");
        // The first record that yields an answer ends the purchase. If none does, the loop waits
        // for the next signal under the same timer, which is not restarted.
        for (const PurchaseRecord& record : records)
            if (auto answer = co_await decide(record, attempt)) co_return std::move(*answer);
    }
}

// An empty result means "keep waiting"; a value is the final answer for the page.
asio::awaitable<std::optional<Json>> PurchaseService::decide(const PurchaseRecord& record,
                                                             const Attempt& attempt) {
    log_.info(describe(record, attempt.txnId));
    switch (record.status) {
        case PurchaseStatus::pending:
            log_.info("[IAP] Purchase pending — waiting for user action");
            co_return std::nullopt;
        case PurchaseStatus::error:
            log_.warn("[IAP] Purchase FAILED: error=" + orNull(record.error) +
                      ", productID=" + record.productId);
            // A failed purchase may still have to be completed with the store. If that goes wrong
            // it is only logged, and the answer keeps the purchase's own error.
            if (record.pendingCompletion)
                if (const auto done = co_await store_.completePurchase(record); !done)
                    log_.error("[IAP] Error completing failed purchase", done.error().text);
            co_return failed(record.error ? *record.error : "Purchase failed");
        case PurchaseStatus::canceled:
            log_.info("[IAP] Purchase CANCELLED by user for " + record.productId);
            // Completed as for a failed purchase, but the answer is a status of its own without an
            // error text.
            if (record.pendingCompletion)
                if (const auto done = co_await store_.completePurchase(record); !done)
                    log_.error("[IAP] Error completing cancelled purchase", done.error().text);
            co_return Json{{"status", "CANCELLED"}};
        // Both go through delivered, which tells a new purchase from one already owned by its
        // token, not by this status.
        case PurchaseStatus::purchased:
        case PurchaseStatus::restored:
            co_return co_await delivered(record, attempt);
    }
    co_return std::nullopt;
}

// The order matters: the record is completed first, then matched to the product, then to the
// transaction id. Purchases of other products are thus completed as well, though they do not
// answer this request.
asio::awaitable<std::optional<Json>> PurchaseService::delivered(const PurchaseRecord& record,
                                                                const Attempt& attempt) {
    if (record.pendingCompletion) {
        // A purchase that could not be completed is not reported as a success. The wait goes on
        // until a later update or the time-out settles it.
        if (const auto done = co_await store_.completePurchase(record); !done) {
            log_.error("[IAP] Error completing purchase", done.error().text);
            co_return std::nullopt;
        }
        log_.info("[IAP] completePurchase called for " + record.purchaseId);
        // Checks and logs only; the answer does not depend on what it finds.
        co_await confirmFinished(record.purchaseId);
    }
    // Another product's purchase has been delivered to the store; it does not answer this one.
    if (record.productId != attempt.product.id) co_return std::nullopt;
    // A missing token and an empty one are treated alike: neither shows that the purchase belongs
    // to another transaction, so the record goes on to SUCCESS.
    const std::string token = record.appAccountToken.value_or("");
    // Case is ignored, so "AB-1" and "ab-1" are the same transaction. A token that really differs
    // means an earlier purchase of this product, and it is returned so that the page can see which
    // one.
    if (!token.empty() && asciiLower(token) != asciiLower(attempt.txnId)) {
        log_.warn(
            "[IAP] Restored purchase has different appAccountToken — user already owns this product. got=" +
            token + ", expected=" + attempt.txnId +
            ". Returning ALREADY_PURCHASED (no server callback needed).");
        co_return Json{{"status", "ALREADY_PURCHASED"},
                       {"purchaseId", record.purchaseId},
                       {"productId", record.productId},
                       {"originalAppAccountToken", token}};
    }
    log_.info("[IAP] Purchase " +
              std::string(record.status == PurchaseStatus::restored ? "RESTORED" : "SUCCESSFUL") + ": " +
              record.productId);
    // Restored purchases give SUCCESS too when their token matches or is absent; only the log line
    // tells the two apart.
    co_return Json{{"status", "SUCCESS"},
                   {"purchaseId", record.purchaseId},
                   {"productId", record.productId},
                   {"transactionDate", record.transactionDate},
                   {"appBundleId", appBundleId_}};
}

// Asks the store again after completion and logs one of four findings: the list could not be read,
// it is empty, this transaction is still in it, or only others are.
asio::awaitable<void> PurchaseService::confirmFinished(const std::string& purchaseId) {
    const auto open = co_await store_.unfinishedTransactions();
    if (!open) {
        log_.warn("[IAP] Could not verify unfinished transactions: " + open.error().text);
        co_return;
    }
    if (open->empty()) {
        log_.info("[IAP] ✓ No unfinished transactions — finish() confirmed");
        co_return;
    }
    std::string others;
    // The others are gathered along the way and dropped if this transaction turns up. With 5 and 9
    // open and 7 just completed, the loop runs to its end and both are listed.
    for (const auto& t : *open) {
        if (t.id == purchaseId) {
            log_.warn("[IAP] ✗ Transaction " + purchaseId + " is STILL unfinished after completePurchase!");
            co_return;
        }
        others += (others.empty() ? "" : ", ") + ("id=" + t.id + ", product=" + t.productId);
    }
    log_.info("[IAP] ✓ Transaction " + purchaseId + " is finished. " + std::to_string(open->size()) +
              " other unfinished transaction(s) remain: " + others);
}

// Two passes: the unfinished transactions first, then the payment queue. Trouble in the first pass
// ends only that pass, and the second still runs.
asio::awaitable<int> PurchaseService::cleanUpUnfinishedTransactions() {
    int count = 0;
    if (const auto open = co_await store_.unfinishedTransactions(); !open) {
        log_.warn("[IAP] SK2 unfinished cleanup error: " + open.error().text);
    } else {
        log_.info("[IAP] SK2 unfinished transactions: " + std::to_string(open->size()));
        for (const auto& t : *open) {
            log_.info("[IAP] SK2 unfinished: id=" + t.id + ", productId=" + t.productId +
                      ", appAccountToken=" + t.appAccountToken);
            // Counted on sight, before finishing is tried. With three open and the second failing,
            // this pass adds 2 and leaves the third untouched. The queue pass below counts after
            // success instead.
            ++count;
            std::uint64_t id = 0;
            const auto [end, ec] = std::from_chars(t.id.data(), t.id.data() + t.id.size(), id);
            // Both tests are needed: from_chars reads "12x" as 12 without an error and merely
            // stops early, while an empty or too large number sets the error code.
            if (ec != std::errc() || end != t.id.data() + t.id.size()) {
                log_.warn("[IAP] SK2 unfinished cleanup error: not a transaction number: " + t.id);
                break;
            }
            if (const auto done = co_await store_.finishTransaction(id); !done) {
                log_.warn("[IAP] SK2 unfinished cleanup error: " + done.error().text);
                break;
            }
            log_.info("[IAP] SK2 finished unfinished txn: " + t.id);
        }
    }
    const auto queue = co_await store_.queueTransactions();
    if (!queue) {
        log_.error("[IAP] SK1 pending cleanup error", queue.error().text);
        // The transactions counted in the first pass are still reported when the queue cannot be
        // read.
        co_return count;
    }
    log_.info("[IAP] SK1 pending transactions: " + std::to_string(queue->size()));
    for (const auto& t : *queue) {
        log_.info("[IAP] SK1 pending txn: id=" + t.id + ", state=" + t.state + ", productId=" + t.productId);
        // StoreKit does not allow a transaction to be finished while it is still purchasing, so it
        // is passed over and not counted.
        if (t.state == "purchasing") continue;
        if (const auto done = co_await store_.finishQueueTransaction(t.id, t.productId); !done) {
            log_.error("[IAP] SK1 pending cleanup error", done.error().text);
            // The first failure ends the pass; the transactions after it stay in the queue.
            break;
        }
        ++count;
        log_.info("[IAP] SK1 finished pending txn: " + t.id);
    }
    co_return count;
}

}  // namespace velquin
