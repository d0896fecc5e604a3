#include "actions/detail/handlers.hpp"
#include "payments/purchase_service.hpp"

namespace velquin::actions {

Answer iapCheckAvailable(const ActionServices& services, const ActionCall&) {
    co_return co_await services.purchases->checkAvailable();
}

Answer iapBuyProduct(const ActionServices& services, const ActionCall& call) {
    // A payload or key that is missing or of another type counts as empty: the purchase
    // answers its own failure for that.
    const auto payload = call.raw.find("payload");
    co_return co_await services.purchases->buyProduct(payload != call.raw.end() ? *payload : Json());
}

Answer requestInAppReview(const ActionServices& services, const ActionCall&) {
    co_return co_await services.purchases->requestReview();
}

}  // namespace velquin::actions
