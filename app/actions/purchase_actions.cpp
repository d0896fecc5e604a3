#include "actions/detail/handlers.hpp"
#include "payments/purchase_service.hpp"

namespace velquin::actions {

Answer iapCheckAvailable(const ActionServices& services, const ActionCall&) {
    co_return co_await services.purchases->checkAvailable();
}

Answer iapBuyProduct(const ActionServices& services, const ActionCall& call) {
    // A payload or key that is missing or of another type counts as empty: the purchase
    // answers its own failure for that. The payload lives in the parsed message: the dispatcher
    // moves it out of the request rather than copy it.
    co_return co_await services.purchases->buyProduct(call.message->payload.value_or(Json()));
}

Answer requestInAppReview(const ActionServices& services, const ActionCall&) {
    co_return co_await services.purchases->requestReview();
}

}  // namespace velquin::actions
