#include "actions/detail/action_row.hpp"
#include "bridge/bridge_dispatcher.hpp"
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

// The topic of SUBSCRIBE_TO_TOPIC and UNSUBSCRIBE_FROM_TOPIC; the service answers a missing one.
struct Topic {
    std::optional<std::string> topic;
    static constexpr Check check = Check::lenient;
    static constexpr auto fields() { return std::tuple{decode::text("topic", &Topic::topic)}; }
};

Answer changeTopic(const ActionServices& services, Topic request, bool subscribe) {
    PushMessagingService& push = *services.push;
    const std::string given = request.topic.value_or("");
    // Not a conditional expression of two co_awaits: GCC 12 frees its result twice.
    std::expected<std::string, MessagingError> done;
    if (subscribe)
        done = co_await push.subscribeToTopic(given);
    else
        done = co_await push.unsubscribeFromTopic(given);
    if (!done) co_return failureOf(std::move(done.error()));
    Json result = successResult();
    result["topic"] = std::move(*done);
    co_return result;
}

// The messaging options: the service answers the required ones' absence.
struct FirebaseOptions {
    MessagingOptions options;
    static constexpr Check check = Check::lenient;
    static PayloadRead<MessagingOptions> optionsOf(const Json& payload, const char*, std::string_view action,
                                                   Check check) {
        MessagingOptions options;
        for (const char* key : optionKeys) {
            auto value = textOf(payload, key, action, check);
            if (!value) return std::unexpected(std::move(value.error()));
            if (*value) options.values.emplace_back(key, std::move(**value));
        }
        return options;
    }
    static constexpr auto fields() {
        return std::tuple{decode::wholePayload(&FirebaseOptions::options, &FirebaseOptions::optionsOf)};
    }
};

Answer initFirebaseApp(const ActionServices& services, const ActionCall&, FirebaseOptions request) {
    auto name = co_await services.push->initializeApp(request.options);
    if (!name) co_return failureOf(std::move(name.error()));
    Json result = successResult();
    result["name"] = std::move(*name);
    co_return result;
}

struct NotificationPermission {
    std::optional<bool> alert, badge, sound;
    static constexpr Check check = Check::lenient;
    static constexpr auto fields() {
        using R = NotificationPermission;
        return std::tuple{decode::flag("alert", &R::alert), decode::flag("badge", &R::badge),
                          decode::flag("sound", &R::sound)};
    }
};

Answer requestNotificationPermission(const ActionServices& services, const ActionCall&,
                                     NotificationPermission request) {
    const auto status = co_await services.push->requestPermission(
        request.alert.value_or(true), request.badge.value_or(true), request.sound.value_or(true));
    if (!status) co_return failureOf(status.error());
    Json result = successResult();
    result["authorizationStatus"] = authorizationName(*status);
    co_return result;
}

// Once per page: a page that loads again starts its own listeners.
Answer startFcmListeners(const ActionServices& services, const ActionCall& call) {
    const BridgeDispatcher& dispatcher = call.dispatcher;
    const bool started = services.push->startListeners(dispatcher.pageIdentity(), dispatcher.laterDelivery());
    Json result = successResult();
    if (!started) result["alreadyStarted"] = true;
    co_return result;
}

Answer subscribeToTopic(const ActionServices& services, const ActionCall&, Topic request) {
    co_return co_await changeTopic(services, std::move(request), true);
}

Answer unsubscribeFromTopic(const ActionServices& services, const ActionCall&, Topic request) {
    co_return co_await changeTopic(services, std::move(request), false);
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

}  // namespace

std::span<const ActionRow> pushRows() {
    static constexpr ActionRow rows[] = {
        {"INIT_FIREBASE_APP", ActionInput::message, decoded<initFirebaseApp>, Failures::answer},
        {"REQUEST_NOTIFICATION_PERMISSION", ActionInput::message, decoded<requestNotificationPermission>,
         Failures::answer},
        {"START_FCM_LISTENERS", ActionInput::none, startFcmListeners, Failures::answer},
        {"SUBSCRIBE_TO_TOPIC", ActionInput::message, decoded<subscribeToTopic>, Failures::answer},
        {"UNSUBSCRIBE_FROM_TOPIC", ActionInput::message, decoded<unsubscribeFromTopic>, Failures::answer},
        {"GET_FCM_TOKEN", ActionInput::none, getFcmToken, Failures::answer},
        {"GET_INITIAL_FCM_MESSAGE", ActionInput::none, getInitialFcmMessage, Failures::answer},
    };
    return rows;
}

}  // namespace velquin::actions
