#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace velquin {

// What a store call failed with, as its text (the page sees the store's texts under this name).
using StoreError = Error;

template <class T>
using StoreResult = Result<T>;

struct StoreProduct {
    std::string id;
    std::string title;
    std::string price;  // as the store shows it
    std::string currencyCode;
};

struct ProductQuery {
    std::vector<StoreProduct> products;
    std::vector<std::string> notFound;
    std::optional<std::string> error;
};

enum class PurchaseStatus { pending, purchased, restored, error, canceled };

// One item of a purchase update.
struct PurchaseRecord {
    std::string productId;
    std::string purchaseId;  // the store's transaction id
    PurchaseStatus status = PurchaseStatus::pending;
    std::string transactionDate;
    bool pendingCompletion = false;
    std::string verificationSource;
    // Present when the record carries an error object; its message may be empty.
    std::optional<std::string> error;
    // Only records of the current store API carry the token the purchase was started with.
    std::optional<std::string> appAccountToken;
    std::string typeName = "PurchaseDetails";
};

// A transaction the store still holds open (current API).
struct UnfinishedTransaction {
    std::string id;  // decimal digits
    std::string productId;
    std::string appAccountToken;
};

// A transaction of the older payment queue.
struct QueueTransaction {
    std::string id;
    std::string state;  // "purchasing" is left alone
    std::string productId;
};

// What the purchase-update stream delivers.
struct StreamFailed {
    std::string error;
};
struct StreamEnded {};
using PurchaseEvent = std::variant<std::vector<PurchaseRecord>, StreamFailed, StreamEnded>;

// Cancels its subscription when destroyed.
class StoreSubscription {
  public:
    virtual ~StoreSubscription() = default;
};

// The platform's in-app purchase store: every operation the purchase actions rely on. Logic
// thread only.
class PurchaseStore {
  public:
    virtual ~PurchaseStore() = default;
    virtual boost::asio::awaitable<StoreResult<bool>> available() = 0;
    virtual boost::asio::awaitable<StoreResult<ProductQuery>> queryProducts(std::vector<std::string> ids) = 0;
    // true: started, the outcome arrives as purchase updates.
    virtual boost::asio::awaitable<StoreResult<bool>> buyNonConsumable(StoreProduct product,
                                                                       std::string appAccountToken) = 0;
    // Every update of every product reaches `listener` until the subscription goes.
    virtual std::unique_ptr<StoreSubscription> subscribe(std::function<void(PurchaseEvent)> listener) = 0;
    // Tells the store the purchase has been delivered (finishes its transaction).
    virtual boost::asio::awaitable<StoreResult<void>> completePurchase(PurchaseRecord record) = 0;
    virtual boost::asio::awaitable<StoreResult<std::vector<UnfinishedTransaction>>>
    unfinishedTransactions() = 0;
    virtual boost::asio::awaitable<StoreResult<void>> finishTransaction(std::uint64_t id) = 0;
    virtual boost::asio::awaitable<StoreResult<std::vector<QueueTransaction>>> queueTransactions() = 0;
    virtual boost::asio::awaitable<StoreResult<void>> finishQueueTransaction(std::string id,
                                                                             std::string productId) = 0;
};

// The store of a desktop without one: never available, and every other call fails.
class UnavailableStore final : public PurchaseStore {
  public:
    boost::asio::awaitable<StoreResult<bool>> available() override;
    boost::asio::awaitable<StoreResult<ProductQuery>> queryProducts(std::vector<std::string> ids) override;
    boost::asio::awaitable<StoreResult<bool>> buyNonConsumable(StoreProduct product,
                                                               std::string appAccountToken) override;
    std::unique_ptr<StoreSubscription> subscribe(std::function<void(PurchaseEvent)> listener) override;
    boost::asio::awaitable<StoreResult<void>> completePurchase(PurchaseRecord record) override;
    boost::asio::awaitable<StoreResult<std::vector<UnfinishedTransaction>>> unfinishedTransactions() override;
    boost::asio::awaitable<StoreResult<void>> finishTransaction(std::uint64_t id) override;
    boost::asio::awaitable<StoreResult<std::vector<QueueTransaction>>> queueTransactions() override;
    boost::asio::awaitable<StoreResult<void>> finishQueueTransaction(std::string id,
                                                                     std::string productId) override;
};

std::string_view toString(PurchaseStatus status);

}  // namespace velquin
