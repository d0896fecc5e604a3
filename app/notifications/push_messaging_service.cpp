/*
 * Puts the messaging client behind operations whose results suit the page: names, JSON values and
 * events. Each request awaits the client and passes its error on, except where a refusal can be
 * answered from an app that already exists. Apart from the client's own state, what lasts between
 * calls is the list of listening pages, which keeps startListeners from subscribing a page twice.
 */
#include "notifications/push_messaging_service.hpp"

#include <algorithm>
#include <array>

namespace velquin {

namespace {

constexpr std::array requiredKeys = {"apiKey", "appId", "messagingSenderId", "projectId"};

std::unexpected<MessagingError> payloadError(std::string_view text) {
    return std::unexpected(MessagingError{"payload", std::string(text)});
}

// Tests presence, not content: a key with an empty value counts, which valueOf could not tell from
// a missing one.
bool has(const MessagingOptions& options, std::string_view key) {
    for (const auto& [name, value] : options.values)
        if (name == key) return true;
    return false;
}

// Lengths in bytes of a white-space character at the start (or the end) of `text`, else 0.
std::size_t spaceAtFront(std::string_view text) {
    if (text.empty()) return 0;
    if (std::string_view(" \t\n\v\f\r").find(text.front()) != std::string_view::npos) return 1;
    // These take more than one byte in UTF-8, U+00A0 two and U+3000 three, so the whole sequence
    // is matched and its length returned. Removing single bytes could leave a broken character.
    for (std::string_view space : {"\u00a0", "\u2007", "\u202f", "\u3000", "\ufeff"})
        if (text.starts_with(space)) return space.size();
    return 0;
}
std::size_t spaceAtBack(std::string_view text) {
    if (text.empty()) return 0;
    if (std::string_view(" \t\n\v\f\r").find(text.back()) != std::string_view::npos) return 1;
    for (std::string_view space : {"\u00a0", "\u2007", "\u202f", "\u3000", "\ufeff"})
        if (text.ends_with(space)) return space.size();
    return 0;
}

}  // namespace

// The first match wins if a key occurs twice; a missing key gives an empty string.
std::string MessagingOptions::valueOf(std::string_view key) const {
    for (const auto& [name, value] : values)
        if (name == key) return value;
    return {};
}

std::string_view authorizationName(AuthorizationStatus status) {
    // The order must follow AuthorizationStatus. The returned view stays valid after the local
    // array is gone, because it points at a string literal.
    constexpr std::array names = {"authorized", "denied", "notDetermined", "provisional"};
    return names[static_cast<std::size_t>(status)];
}

std::string trimmedTopic(std::string_view text) {
    while (const std::size_t n = spaceAtFront(text)) text.remove_prefix(n);
    while (const std::size_t n = spaceAtBack(text)) text.remove_suffix(n);
    return std::string(text);
}

PushMessagingService::Outcome<std::string> PushMessagingService::initializeApp(
    const MessagingOptions& options) {
    // Checked before the client is asked anything, so incomplete options fail even when an app
    // already exists.
    for (const char* key : requiredKeys)
        if (!has(options, key)) co_return payloadError(missingOptionsError);
    // With an app in place the given options are not passed on; the page gets the default app's
    // name.
    if (!client_.apps().empty()) {
        auto app = client_.defaultApp();
        if (!app) co_return std::unexpected(std::move(app.error()));
        log_.info("Firebase already initialized — reusing default app (name=" + app->name +
                  ", projectId=" + app->projectId + ")");
        co_return app->name;
    }
    auto app = co_await client_.initializeApp(options);
    if (app) {
        log_.info("Firebase initialized (name=" + app->name + ", projectId=" + app->projectId + ")");
        co_return app->name;
    }
    // Another request initialised it while this one waited.
    if (app.error().code != "duplicate-app") co_return std::unexpected(std::move(app.error()));
    // The duplicate counts as success, so both of the competing requests end with an app name.
    auto existing = client_.defaultApp();
    if (!existing) co_return std::unexpected(std::move(existing.error()));
    log_.info("Firebase duplicate-app — reusing default (name=" + existing->name + ")");
    co_return existing->name;
}

PushMessagingService::Outcome<AuthorizationStatus> PushMessagingService::requestPermission(bool alert,
                                                                                           bool badge,
                                                                                           bool sound) {
    // The platform's own permission is a courtesy: its failure does not stop the request.
    const auto granted = co_await local_.requestPermission();
    if (!granted)
        log_.warn("requestNotificationsPermission() failed: " + granted.error().text);
    else
        log_.info(std::string("Android POST_NOTIFICATIONS request → granted=") + (!*granted   ? "null"
                                                                                  : **granted ? "true"
                                                                                              : "false"));
    // The fields not named here keep their defaults, so announcement, carPlay, criticalAlert and
    // provisional are off.
    const PermissionRequest request{.alert = alert, .badge = badge, .sound = sound};
    // What the page asked stays in the log: a desktop grants or refuses notifications as a whole.
    const auto flag = [](bool on) { return on ? "true" : "false"; };
    log_.debug(std::string("Permission asked for alert=") + flag(alert) + ", badge=" + flag(badge) +
               ", sound=" + flag(sound));
    const auto status = co_await client_.requestPermission(request);
    // Only a failed request is an error; a denied permission is an ordinary status and is returned
    // as one.
    if (!status) co_return std::unexpected(status.error());
    log_.info("FirebaseMessaging permission → status=" + std::string(authorizationName(*status)));
    co_return *status;
}

bool PushMessagingService::startListeners(std::weak_ptr<const void> page, EventSink sink) {
    // Expired entries go first, so the list does not grow with pages that are gone.
    std::erase_if(listeningPages_, [](const auto& listening) { return listening.expired(); });
    const auto samePage = [&page](const auto& listening) {
        // Same owner in both directions means the same page, whatever pointers are stored.
        return !listening.owner_before(page) && !page.owner_before(listening);
    };
    if (std::ranges::any_of(listeningPages_, samePage)) return false;
    // The move must follow the search, since samePage holds page by reference.
    listeningPages_.push_back(std::move(page));
    // Each handler owns a copy of the sink, as it outlives this call. The action can stay a bare
    // pointer because both callers pass string literals.
    auto forward = [sink](const char* action) {
        return [sink, action](const RemoteMessage& message) {
            Json event = Json::object();
            event["action"] = action;
            event["payload"] = messageMap(message);
            if (sink) sink(event);
        };
    };
    client_.onForegroundMessage(forward("FCM_FOREGROUND_MESSAGE"));
    client_.onMessageOpenedApp(forward("FCM_MESSAGE_OPENED_APP"));
    return true;
}

PushMessagingService::Outcome<std::string> PushMessagingService::changeTopic(std::string_view topic,
                                                                             bool subscribe) {
    // Copies the topic before the first wait: the caller's view need only stay valid until this
    // coroutine starts running. The client and the page both get the trimmed form.
    std::string trimmed = trimmedTopic(topic);
    if (trimmed.empty()) co_return payloadError(missingTopicError);
    // Not a conditional expression of two co_awaits: GCC 12 frees its result twice.
    std::expected<void, MessagingError> done;
    if (subscribe)
        done = co_await client_.subscribeToTopic(trimmed);
    else
        done = co_await client_.unsubscribeFromTopic(trimmed);
    if (!done) co_return std::unexpected(done.error());
    co_return trimmed;
}

PushMessagingService::Outcome<Json> PushMessagingService::token() {
    auto token = co_await client_.token();
    if (!token) co_return std::unexpected(std::move(token.error()));
    // Two layers are unwrapped: the outer one held an error, dealt with above, and the inner one
    // may hold no token, which is a null result and not a failure.
    co_return *token ? Json(**token) : Json();
}

PushMessagingService::Outcome<Json> PushMessagingService::initialMessage() {
    auto message = co_await client_.initialMessage();
    if (!message) co_return std::unexpected(std::move(message.error()));
    // Uses the same messageMap as the stream events, so the page reads a start message in the form
    // it knows from them.
    co_return *message ? messageMap(**message) : Json();
}

}  // namespace velquin
