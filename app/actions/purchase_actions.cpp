#include "actions/detail/action_row.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "payments/purchase_service.hpp"

namespace velquin::actions {

namespace {

const ComponentLogger bridgeLog(logName::bridge);

// The failure answers of the purchase actions, in the shapes their own failures take.
Json availabilityFailure(std::string_view, std::string_view failure) {
    bridgeLog.error("[IAP] IAP_CHECK_AVAILABLE error", failure);
    return Json{{"available", false}, {"error", failure}};
}

Json purchaseFailure(std::string_view, std::string_view failure) {
    bridgeLog.error("[IAP] BUY_PRODUCT exception: " + std::string(failure));
    return Json{{"status", "FAILED"}, {"error", failure}};
}

Json reviewFailure(std::string_view, std::string_view) {
    return Json{{"success", false}, {"available", false}};
}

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
        {"IAP_CHECK_AVAILABLE", ActionInput::none, iapCheckAvailable, Failures::reject, availabilityFailure},
        {"IAP_BUY_PRODUCT", ActionInput::message, iapBuyProduct, Failures::reject, purchaseFailure},
        {"REQUEST_IN_APP_REVIEW", ActionInput::none, requestInAppReview, Failures::reject, reviewFailure},
    };
    return rows;
}

}  // namespace velquin::actions
