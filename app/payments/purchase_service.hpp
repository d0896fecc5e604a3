#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "core/json.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "payments/purchase_store.hpp"

namespace velquin {

class Clock;
class ReviewPrompt;

// Buying the portal's products through the platform's store, and its rating prompt: the
// answers of IAP_CHECK_AVAILABLE, IAP_BUY_PRODUCT and REQUEST_IN_APP_REVIEW. Requests are not
// serialised; each purchase has its own subscription to the store's updates. Logic thread only.
class PurchaseService {
  public:
    // `platform` names the system in the log; `appBundleId` is what a successful purchase reports.
    PurchaseService(PurchaseStore& store, ReviewPrompt& review, Clock& clock, std::string appBundleId,
                    std::string platform);

    boost::asio::awaitable<Json> checkAvailable();
    // `payload` is the request's payload object (empty when absent).
    boost::asio::awaitable<Json> buyProduct(Json payload);
    boost::asio::awaitable<Json> requestReview();

    // How long a purchase waits for the store's verdict.
    static constexpr std::chrono::minutes outcomeTimeout{15};

  private:
    boost::asio::awaitable<Json> buy(const std::string& productId, const std::string& txnId);
    struct Attempt;
    boost::asio::awaitable<Json> awaitOutcome(Attempt& attempt);
    // Every way the decision for one record can go; nullopt reads on.
    boost::asio::awaitable<std::optional<Json>> decide(const PurchaseRecord& record, const Attempt& attempt);
    boost::asio::awaitable<std::optional<Json>> delivered(const PurchaseRecord& record,
                                                          const Attempt& attempt);
    boost::asio::awaitable<void> confirmFinished(const std::string& purchaseId);
    boost::asio::awaitable<int> cleanUpUnfinishedTransactions();

    PurchaseStore& store_;
    ReviewPrompt& review_;
    Clock& clock_;
    std::string appBundleId_;
    std::string platform_;
    ComponentLogger log_{logName::bridge};
};

}  // namespace velquin
