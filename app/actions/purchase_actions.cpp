#include "actions/detail/action_row.hpp"
#include "payments/purchase_service.hpp"

namespace velquin::actions {

namespace {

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

}  // namespace

std::span<const ActionRow> purchaseRows() {
    static constexpr ActionRow rows[] = {
        {"IAP_CHECK_AVAILABLE", ActionInput::none, iapCheckAvailable, Failures::reject},
        {"IAP_BUY_PRODUCT", ActionInput::message, iapBuyProduct, Failures::reject},
        {"REQUEST_IN_APP_REVIEW", ActionInput::none, requestInAppReview, Failures::reject},
    };
    return rows;
}

}  // namespace velquin::actions
