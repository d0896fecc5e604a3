/*
 * Stands in for a push service where there is none: calls that need one return the same
 * "unavailable" error. Asking for permission and for the initial message still succeed, the first
 * answered from the callback given at construction.
 */
#include "notifications/unavailable_messaging_client.hpp"

namespace velquin {

namespace {

std::unexpected<MessagingError> unavailable() {
    return std::unexpected(MessagingError{"unavailable", std::string(pushUnavailable)});
}

}  // namespace

MessagingClient::Outcome<MessagingApp> UnavailableMessagingClient::initializeApp(const MessagingOptions&) {
    co_return unavailable();
}

std::expected<MessagingApp, MessagingError> UnavailableMessagingClient::defaultApp() {
    return unavailable();
}

MessagingClient::Outcome<AuthorizationStatus> UnavailableMessagingClient::requestPermission(
    const PermissionRequest&) {
    // The callback is tested first because calling an empty std::function throws; without one the
    // answer is denied.
    const bool reaches = notificationsAvailable_ && co_await notificationsAvailable_();
    co_return reaches ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

MessagingClient::Outcome<std::optional<std::string>> UnavailableMessagingClient::token() {
    co_return unavailable();
}

MessagingClient::Outcome<void> UnavailableMessagingClient::subscribeToTopic(const std::string&) {
    co_return unavailable();
}

MessagingClient::Outcome<void> UnavailableMessagingClient::unsubscribeFromTopic(const std::string&) {
    co_return unavailable();
}

MessagingClient::Outcome<std::optional<RemoteMessage>> UnavailableMessagingClient::initialMessage() {
    // A success holding no message, the same answer as after a normal start, so callers need no
    // special case.
    co_return std::optional<RemoteMessage>();
}

}  // namespace velquin
