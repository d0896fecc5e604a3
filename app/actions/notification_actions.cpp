/*
 * Answers two bridge actions as coroutines: one sets local notifications up, the other shows one.
 * Each reads the payload object, turns its keys into a typed value with the helpers of the unnamed
 * namespace, and only then awaits the notification service, so a payload refused here never
 * reaches it. The helpers carry both kinds of refusal in one error type, which answerOf turns into
 * the result of the call. Failures of the service itself come back as the action's failure with
 * the service's text.
 */
#include <cmath>
#include <variant>

#include "actions/detail/handlers.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "bridge/payload.hpp"
#include "notifications/local_notification_service.hpp"

namespace velquin::actions {

namespace {

constexpr std::string_view initAction = "INIT_LOCAL_NOTIFICATIONS";
constexpr std::string_view showAction = "SHOW_LOCAL_NOTIFICATION";
constexpr std::string_view channelKeysMissing = "channel must include id and name";
constexpr std::string_view showKeysMissing = "Payload must include id (int) and iconResName";

// Why a payload is no request: a required key missing (its fixed answer, not logged) or a value
// of the wrong type (the action's failure).
using Problem = std::variant<std::string_view, CallError>;

// A parsed value or the Problem that stopped the parsing. The handlers hand that Problem to
// answerOf rather than look into it.
template <class T>
using Read = std::expected<T, Problem>;

std::unexpected<Problem> problem(CallError error) {
    return std::unexpected(Problem(std::move(error)));
}
// Stores the view, not a copy of the text, so the text must outlive the Problem. The callers here
// pass the constexpr answers above.
std::unexpected<Problem> missing(std::string_view answer) {
    return std::unexpected(Problem(answer));
}

// A fixed answer becomes an ordinary result holding a failure map; a CallError stays on the error
// side of the result. With only these two alternatives, the std::get after the failed get_if finds
// a CallError.
CallResult answerOf(const Problem& problem) {
    if (const auto* answer = std::get_if<std::string_view>(&problem)) return failureResult(*answer);
    return std::unexpected(std::get<CallError>(problem));
}

// The channel of INIT_LOCAL_NOTIFICATIONS: nullopt when absent or not a map.
Read<std::optional<NotificationChannel>> channelOf(const Json& payload) {
    const Json* given = presentValue(payload, "channel");
    // A channel of another type is treated as no channel, whereas a wrong type inside the map is
    // still an error.
    if (given == nullptr || !given->is_object()) return std::nullopt;
    const char* const keys[] = {"id", "name", "description"};
    auto texts = textsOf(*given, keys, initAction, Check::lenient);
    if (!texts) return problem(std::move(texts.error()));
    // The texts come in the order of the keys array, so the names here must be kept in step with
    // it.
    auto& [id, name, description] = *texts;
    // Only presence is tested, and only for these two: a channel without a description or an
    // importance is accepted.
    if (!id || !name) return missing(channelKeysMissing);
    return NotificationChannel{*id, *name, description, importanceOf(presentValue(*given, "importance"))};
}

// The integer part of "id"; nullopt when absent.
std::expected<std::optional<std::int64_t>, CallError> idOf(const Json& payload) {
    const Json* id = presentValue(payload, "id");
    if (id == nullptr) return std::nullopt;
    if (!id->is_number())
        return failCall(std::string(showAction) + ": \"id\" must be a number, not " + describeJsonType(*id));
    // Signed integers are returned exactly as they are; unsigned and fractional numbers take the
    // way through double below.
    if (id->is_number_integer() && !id->is_number_unsigned()) return id->get<std::int64_t>();
    // Cuts towards zero: 7.9 gives 7 and -7.9 gives -7. The range test that follows is written as
    // a negation so that a NaN, which fails both comparisons, is refused too.
    const double value = std::trunc(id->get<double>());
    // Beyond 2^63 a notification id would wrap: refused rather than shown under another id.
    if (!(value >= -9.2e18 && value <= 9.2e18))
        return failCall(std::string(showAction) + ": \"id\" is out of range");
    // The cast is defined only for values that fit the target. The limit of 9.2e18 lies just under
    // 2^63, about 9.223e18, so whatever passed the test fits.
    return static_cast<std::int64_t>(value);
}

// The buttons of a notification: "actions" as [{"id", "title"}], each id non-empty.
std::expected<std::vector<NotificationButton>, CallError> buttonsOf(const Json& payload) {
    // Stays empty when the key is absent, which is a valid notification without buttons. One
    // malformed entry refuses the whole list instead of being skipped.
    std::vector<NotificationButton> buttons;
    const Json* given = presentValue(payload, "actions");
    if (given == nullptr) return buttons;
    auto malformed = [] {
        return failCall(std::string(showAction) +
                        ": \"actions\" must be a list of {\"id\", \"title\"} texts");
    };
    if (!given->is_array()) return malformed();
    for (const Json& item : *given) {
        // An item that is no object yields two null pointers, so the single condition below covers
        // it along with missing keys. That condition tests for null before it looks at the types.
        const Json* id = item.is_object() ? presentValue(item, "id") : nullptr;
        const Json* title = item.is_object() ? presentValue(item, "title") : nullptr;
        if (id == nullptr || title == nullptr || !id->is_string() || !title->is_string() ||
            id->get<std::string>().empty())
            return malformed();
        buttons.push_back({id->get<std::string>(), title->get<std::string>()});
    }
    return buttons;
}

// Type errors in the id and the icon come before the answer for missing keys: an id given as text,
// with no icon, reports the type. The optional texts and buttons are read only once both required
// keys are there.
Read<NotificationRequest> requestOf(const Json& payload) {
    auto id = idOf(payload);
    if (!id) return problem(std::move(id.error()));
    auto icon = textOf(payload, "iconResName", showAction, Check::lenient);
    if (!icon) return problem(std::move(icon.error()));
    // Tests whether the id is present, not its value, so an id of 0 is accepted.
    if (!*id || !*icon) return missing(showKeysMissing);
    const char* const keys[] = {"title", "body", "channelId", "channelName", "channelDescription", "payload"};
    auto texts = textsOf(payload, keys, showAction, Check::lenient);
    if (!texts) return problem(std::move(texts.error()));
    auto buttons = buttonsOf(payload);
    if (!buttons) return problem(std::move(buttons.error()));
    auto& [title, body, channelId, channelName, channelDescription, text] = *texts;
    // The first star opens the expected, the second the optional; both were checked above. The
    // fields are filled by position and must follow the order of NotificationRequest's members.
    return NotificationRequest{**id,
                               std::move(**icon),
                               std::move(title),
                               std::move(body),
                               std::move(channelId),
                               std::move(channelName),
                               std::move(channelDescription),
                               std::move(text),
                               std::move(*buttons)};
}

}  // namespace

Answer initLocalNotifications(const ActionServices& services, const ActionCall& call) {
    const auto payload = payloadObject(call, initAction, Check::lenient);
    if (!payload) co_return std::unexpected(payload.error());
    const auto icon = textOf(*payload, "defaultIcon", initAction, Check::lenient);
    if (!icon) co_return std::unexpected(icon.error());
    // An absent icon and an empty one get the same answer.
    if (icon->value_or("").empty()) co_return failureResult("Missing \"defaultIcon\" in payload");
    auto channel = channelOf(*payload);
    if (!channel) co_return answerOf(channel.error());
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    NotificationSetup setup{**icon, std::move(*channel)};
    // Taken from the dispatcher before the await and moved into the service, which gets it
    // together with the setup.
    TapSink taps = call.dispatcher.laterDelivery();
    const auto ready = co_await services.notifications->initialise(std::move(setup), std::move(taps));
    if (!ready) co_return failCall(ready.error().text);
    co_return successResult();
}

Answer showLocalNotification(const ActionServices& services, const ActionCall& call) {
    const auto payload = payloadObject(call, showAction, Check::lenient);
    if (!payload) co_return std::unexpected(payload.error());
    // A named local lives in the coroutine frame, so the request stays valid while show is
    // awaited.
    const auto request = requestOf(*payload);
    if (!request) co_return answerOf(request.error());
    const auto shown = co_await services.notifications->show(*request);
    if (!shown) co_return failCall(shown.error().text);
    co_return successResult();
}

}  // namespace velquin::actions
