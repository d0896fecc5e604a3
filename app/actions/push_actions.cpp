/*
 * Answers the bridge actions for push messaging: setting up the client, asking for permission,
 * starting listeners, changing topics and fetching the token or the initial message. Each handler
 * passes its work to the push service and wraps the outcome in a success map with one key of its
 * own, except that starting listeners adds one only when they were already running. Errors of the
 * service go through failureOf, while wrong types in a payload are returned as they are.
 */
#include "actions/detail/handlers.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "bridge/payload.hpp"
#include "notifications/push_messaging_service.hpp"

namespace velquin::actions {

namespace {

// The keys of the messaging options, the four required ones first.
constexpr const char* optionKeys[] = {
    "apiKey",        "appId",         "messagingSenderId", "projectId",         "databaseURL",
    "storageBucket", "measurementId", "trackingId",        "deepLinkURLScheme", "androidClientId",
    "iosClientId",   "iosBundleId",   "appGroupId"};

// A missing key's fixed answer is not logged; the client's refusals are the action's failure.
CallResult failureOf(MessagingError error) {
    // The error's code alone decides: "payload" makes an ordinary failure map, any other code an
    // error of the call.
    if (error.code == "payload") return failureResult(error.text);
    return failCall(std::move(error.text));
}

// Serves both topic actions, which differ only in the action name used for reading the payload and
// in the service call.
Answer changeTopic(const ActionServices& services, const ActionCall& call, bool subscribe) {
    const std::string_view action = subscribe ? "SUBSCRIBE_TO_TOPIC" : "UNSUBSCRIBE_FROM_TOPIC";
    const auto payload = payloadObject(call, action, Check::lenient);
    if (!payload) co_return std::unexpected(payload.error());
    const auto topic = textOf(*payload, "topic", action, Check::lenient);
    if (!topic) co_return std::unexpected(topic.error());
    PushMessagingService& push = *services.push;
    // An absent topic is passed on as empty text, so the service and not this handler decides on
    // it.
    const std::string given = topic->value_or("");
    // Not a conditional expression of two co_awaits: GCC 12 frees its result twice.
    std::expected<std::string, MessagingError> done;
    if (subscribe)
        done = co_await push.subscribeToTopic(given);
    else
        done = co_await push.unsubscribeFromTopic(given);
    if (!done) co_return failureOf(std::move(done.error()));
    Json result = successResult();
    // Reports the topic the service returned, not the text that was given.
    result["topic"] = std::move(*done);
    co_return result;
}

}  // namespace

Answer initFirebaseApp(const ActionServices& services, const ActionCall& call) {
    constexpr std::string_view action = "INIT_FIREBASE_APP";
    const auto payload = payloadObject(call, action, Check::lenient);
    if (!payload) co_return std::unexpected(payload.error());
    MessagingOptions options;
    // Collects the options in the order of optionKeys and leaves absent ones out. Whether the
    // required ones are there is not checked here; the service gets what was found.
    for (const char* key : optionKeys) {
        auto value = textOf(*payload, key, action, Check::lenient);
        if (!value) co_return std::unexpected(std::move(value.error()));
        if (*value) options.values.emplace_back(key, std::move(**value));
    }
    auto name = co_await services.push->initializeApp(options);
    if (!name) co_return failureOf(std::move(name.error()));
    Json result = successResult();
    result["name"] = std::move(*name);
    co_return result;
}

Answer requestNotificationPermission(const ActionServices& services, const ActionCall& call) {
    constexpr std::string_view action = "REQUEST_NOTIFICATION_PERMISSION";
    const auto payload = payloadObject(call, action, Check::lenient);
    if (!payload) co_return std::unexpected(payload.error());
    // Each kind is wanted unless the payload says otherwise: {"badge": false} asks for alert and
    // sound only.
    bool wanted[3] = {true, true, true};
    const char* const keys[] = {"alert", "badge", "sound"};
    for (int i = 0; i < 3; ++i) {
        const auto value = boolOf(*payload, keys[i], action, Check::lenient);
        if (!value) co_return std::unexpected(value.error());
        wanted[i] = value->value_or(true);
    }
    const auto status = co_await services.push->requestPermission(wanted[0], wanted[1], wanted[2]);
    // A status is an answer whatever its value; only an error of the service takes this way out.
    if (!status) co_return failureOf(status.error());
    Json result = successResult();
    result["authorizationStatus"] = authorizationName(*status);
    co_return result;
}

Answer startFcmListeners(const ActionServices& services, const ActionCall& call) {
    BridgeDispatcher& dispatcher = call.dispatcher;
    // Not awaited: the service tells at once whether this call started the listeners.
    const bool started =
        services.push->startListeners(dispatcher.pushListenersStarted, dispatcher.laterDelivery());
    Json result = successResult();
    // A repeated start is still a success; the extra key is present only then.
    if (!started) result["alreadyStarted"] = true;
    co_return result;
}

Answer subscribeToTopic(const ActionServices& services, const ActionCall& call) {
    co_return co_await changeTopic(services, call, true);
}

Answer unsubscribeFromTopic(const ActionServices& services, const ActionCall& call) {
    co_return co_await changeTopic(services, call, false);
}

Answer getFcmToken(const ActionServices& services, const ActionCall&) {
    auto token = co_await services.push->token();
    if (!token) co_return failureOf(std::move(token.error()));
    Json result = successResult();
    result["token"] = std::move(*token);
    co_return result;
}

Answer getInitialFcmMessage(const ActionServices& services, const ActionCall&) {
    auto message = co_await services.push->initialMessage();
    if (!message) co_return failureOf(std::move(message.error()));
    Json result = successResult();
    result["message"] = std::move(*message);
    co_return result;
}

}  // namespace velquin::actions
