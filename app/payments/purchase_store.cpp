/*
 * Stands in for the store on a system that has none, answering without ever suspending.
 * Availability is a successful false and both transaction listings are successful and empty, while
 * product queries, purchases and finishing calls fail with one shared text. It also gives purchase
 * statuses their lower-case words.
 */
#include "payments/purchase_store.hpp"

namespace velquin {

namespace asio = boost::asio;

namespace {

const StoreError noStore{"No in-app purchase store on this platform"};

class NoSubscription final : public StoreSubscription {};

}  // namespace

std::string_view toString(PurchaseStatus status) {
    switch (status) {
        case PurchaseStatus::pending:
            return "pending";
        case PurchaseStatus::purchased:
            return "purchased";
        case PurchaseStatus::restored:
            return "restored";
        case PurchaseStatus::error:
            return "error";
        case PurchaseStatus::canceled:
            return "canceled";
    }
    // Reached only by a value outside the enumerators, such as a cast from 5; it reads as an
    // error.
    return "error";
}

// The false is a value, not an error: a caller must test the result and then what it holds.
asio::awaitable<StoreResult<bool>> UnavailableStore::available() {
    co_return false;
}

asio::awaitable<StoreResult<ProductQuery>> UnavailableStore::queryProducts(std::vector<std::string>) {
    co_return std::unexpected(noStore);
}

asio::awaitable<StoreResult<bool>> UnavailableStore::buyNonConsumable(StoreProduct, std::string) {
    co_return std::unexpected(noStore);
}

// The listener is dropped uncalled, so not even StreamEnded arrives; the caller still gets a
// non-null handle to hold.
std::unique_ptr<StoreSubscription> UnavailableStore::subscribe(std::function<void(PurchaseEvent)>) {
    return std::make_unique<NoSubscription>();
}

asio::awaitable<StoreResult<void>> UnavailableStore::completePurchase(PurchaseRecord) {
    co_return std::unexpected(noStore);
}

// An empty success lets a clean-up loop run zero times instead of handling an error.
asio::awaitable<StoreResult<std::vector<UnfinishedTransaction>>> UnavailableStore::unfinishedTransactions() {
    co_return std::vector<UnfinishedTransaction>{};
}

asio::awaitable<StoreResult<void>> UnavailableStore::finishTransaction(std::uint64_t) {
    co_return std::unexpected(noStore);
}

asio::awaitable<StoreResult<std::vector<QueueTransaction>>> UnavailableStore::queueTransactions() {
    co_return std::vector<QueueTransaction>{};
}

asio::awaitable<StoreResult<void>> UnavailableStore::finishQueueTransaction(std::string, std::string) {
    co_return std::unexpected(noStore);
}

}  // namespace velquin
