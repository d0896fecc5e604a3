#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/typed_channel.hpp"

// Every channel and message between the library and the host, each named once. A message is a
// struct (see core/typed_channel.hpp): its channel, its method name, its answer, its keys. The
// library sends with HostChannels::ask/tell, the host with wire::invoke; each side answers its
// channels with a wire::MessageTable. Adding a host method is a struct here and a row in the
// table of the side that answers it.
namespace velquin::protocol {

using wire::field;
using wire::Nothing;

// ---- Channels the host answers ----------------------------------------------------------

// The desktop's notifications.
struct LocalNotificationsChannel {
    static constexpr std::string_view name = "local_notifications";
};
// The system's own channels: these names and their methods are fixed.
struct WakelockChannel {
    static constexpr std::string_view name = "wakelock_channel";
};
struct DeviceSecurityChannel {
    static constexpr std::string_view name = "device_security_channel";
};
struct UrlLauncherChannel {
    static constexpr std::string_view name = "url_launcher";
};
struct SaveDialogChannel {
    static constexpr std::string_view name = "save_dialog";
};
// The platform's proxy resolver, for the library's own requests.
struct ProxyResolverChannel {
    static constexpr std::string_view name = "proxy_resolver";
};
// The desktop's media controls, showing what the portal's page plays.
struct MediaPlayerChannel {
    static constexpr std::string_view name = "media_player";
};
// The headless host's output: the page's events and the reports it writes as lines.
struct HeadlessPageChannel {
    static constexpr std::string_view name = "headless_page";
};

// ---- Channels the library answers -------------------------------------------------------

// A click on one of the desktop's notifications.
struct NotificationResponsesChannel {
    static constexpr std::string_view name = "local_notification_responses";
};
// Links into the portal that the desktop opened the client with (<scheme>://...).
struct LinksChannel {
    static constexpr std::string_view name = "links";
};
// A press on the desktop's media controls (a media key, the top bar's player).
struct MediaControlChannel {
    static constexpr std::string_view name = "media_control";
};
// The headless host's input: the argument lists of page calls.
struct HeadlessBridgeChannel {
    static constexpr std::string_view name = "headless_bridge";
};

// ---- local_notifications ------------------------------------------------------------------

struct NotificationsAvailable {
    using Channel = LocalNotificationsChannel;
    static constexpr std::string_view name = "available";
    using Answer = bool;
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct InitializeNotifications {
    using Channel = LocalNotificationsChannel;
    static constexpr std::string_view name = "initialize";
    using Answer = Nothing;
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct NotificationButtonWire {
    std::string id;
    std::string label;
    static constexpr auto fields() {
        return std::tuple{field("id", &NotificationButtonWire::id),
                          field("label", &NotificationButtonWire::label)};
    }
};

struct ShowNotification {
    using Channel = LocalNotificationsChannel;
    static constexpr std::string_view name = "show";
    using Answer = Nothing;
    std::optional<std::int64_t> id;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::string payload;
    std::string priority = "normal";
    std::vector<NotificationButtonWire> buttons;
    static constexpr auto fields() {
        return std::tuple{field("id", &ShowNotification::id),
                          field("title", &ShowNotification::title),
                          field("body", &ShowNotification::body),
                          field("payload", &ShowNotification::payload),
                          field("priority", &ShowNotification::priority),
                          field("buttons", &ShowNotification::buttons)};
    }
};

// ---- local_notification_responses -----------------------------------------------------------

struct NotificationClicked {
    using Channel = NotificationResponsesChannel;
    static constexpr std::string_view name = "response";
    using Answer = Nothing;
    std::optional<std::int64_t> id;
    std::optional<std::string> actionId;  // none or empty: the body was clicked
    std::optional<std::string> payload;
    static constexpr auto fields() {
        return std::tuple{field("id", &NotificationClicked::id),
                          field("actionId", &NotificationClicked::actionId),
                          field("payload", &NotificationClicked::payload)};
    }
};

// ---- links -----------------------------------------------------------------------------------

// One link, as given (the library checks it and keeps it for the page).
struct LinkOpened {
    using Channel = LinksChannel;
    static constexpr std::string_view name = "opened";
    using Answer = Nothing;
    std::string url;
    static constexpr auto fields() { return std::tuple{field("url", &LinkOpened::url)}; }
};

// ---- media_player, media_control -------------------------------------------------------------

// What a page says it plays (its navigator.mediaSession and its media elements), as the
// desktop's media controls show it.
struct MediaSessionState {
    bool active = false;  // false: nothing to show (the page cleared its session or went away)
    std::string title;
    std::string artist;
    std::string album;
    std::string artwork;               // a data: URL of the image, or empty
    std::string playback = "none";     // "playing", "paused" or "none"
    std::vector<std::string> actions;  // what the page handles: play, pause, seekto, nexttrack...
    std::optional<double> duration;    // seconds; none while unknown or endless
    double position = 0;               // seconds, when the page sent the state
    double rate = 1;
    static constexpr auto fields() {
        return std::tuple{
            field("active", &MediaSessionState::active),     field("title", &MediaSessionState::title),
            field("artist", &MediaSessionState::artist),     field("album", &MediaSessionState::album),
            field("artwork", &MediaSessionState::artwork),   field("playback", &MediaSessionState::playback),
            field("actions", &MediaSessionState::actions),   field("duration", &MediaSessionState::duration),
            field("position", &MediaSessionState::position), field("rate", &MediaSessionState::rate)};
    }
};

struct ShowMediaSession {
    using Channel = MediaPlayerChannel;
    static constexpr std::string_view name = "show";
    using Answer = Nothing;
    MediaSessionState state;
    static constexpr auto fields() { return std::tuple{field("state", &ShowMediaSession::state)}; }
};

// One action for the page: "play", "pause", "stop", "nexttrack", "previoustrack", "seekto" (to
// `time`) or "seekby" (`offset`, either way), in seconds.
struct MediaControl {
    using Channel = MediaControlChannel;
    static constexpr std::string_view name = "action";
    using Answer = Nothing;
    std::string action;
    double time = 0;
    double offset = 0;
    static constexpr auto fields() {
        return std::tuple{field("action", &MediaControl::action), field("time", &MediaControl::time),
                          field("offset", &MediaControl::offset)};
    }
};

// ---- wakelock_channel, device_security_channel ------------------------------------------------

struct EnableWakelock {
    using Channel = WakelockChannel;
    static constexpr std::string_view name = "enableWakelock";
    using Answer = Json;  // true when held
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct DisableWakelock {
    using Channel = WakelockChannel;
    static constexpr std::string_view name = "disableWakelock";
    using Answer = Json;  // true when released
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct GetAvailableStorageMB {
    using Channel = DeviceSecurityChannel;
    static constexpr std::string_view name = "getAvailableStorageMB";
    using Answer = Json;  // whole mebibytes, or null when unknown
    static constexpr auto fields() { return std::tuple<>{}; }
};

// ---- proxy_resolver --------------------------------------------------------------------------

// The proxies for a URL in order of preference, in GIO's form ("direct://", "http://host:port").
struct LookupProxy {
    using Channel = ProxyResolverChannel;
    static constexpr std::string_view name = "lookup";
    using Answer = std::vector<std::string>;
    std::string url;
    static constexpr auto fields() { return std::tuple{field("url", &LookupProxy::url)}; }
};

// ---- url_launcher, save_dialog ----------------------------------------------------------------

// True when the desktop's default handler for the URL's scheme took it.
struct LaunchUrl {
    using Channel = UrlLauncherChannel;
    static constexpr std::string_view name = "launchUrl";
    using Answer = Json;
    std::string url;
    std::string mode;
    static constexpr auto fields() {
        return std::tuple{field("url", &LaunchUrl::url), field("mode", &LaunchUrl::mode)};
    }
};

// The path the user chose, or null when cancelled.
struct ChooseSavePath {
    using Channel = SaveDialogChannel;
    static constexpr std::string_view name = "chooseSavePath";
    using Answer = Json;
    std::string title = "Save";
    std::string suggestedName;
    static constexpr auto fields() {
        return std::tuple{field("title", &ChooseSavePath::title),
                          field("suggestedName", &ChooseSavePath::suggestedName)};
    }
};

// ---- headless_page, headless_bridge -----------------------------------------------------------

// An event the page would be given.
struct PageEvent {
    using Channel = HeadlessPageChannel;
    static constexpr std::string_view name = "event";
    using Answer = Nothing;
    static constexpr bool whole = true;
    Json value;
};

// What the headless library reports as it stands: an object {"event": <kind>, ...}.
struct HeadlessReport {
    using Channel = HeadlessPageChannel;
    static constexpr std::string_view name = "report";
    using Answer = Nothing;
    static constexpr bool whole = true;
    Json value;
};

// One page call's argument list; answered with the BridgeResult.
struct HeadlessCall {
    using Channel = HeadlessBridgeChannel;
    static constexpr std::string_view name = "call";
    using Answer = Json;
    static constexpr bool whole = true;
    Json value;
};

// A yes or no of the library, for a question of the host.
struct Allow {
    bool allow = false;
    static constexpr auto fields() { return std::tuple{field("allow", &Allow::allow)}; }
};

}  // namespace velquin::protocol

// The shell's and the checkout's channels and messages, named there in the same way.
#include "core/payment_protocol.hpp"
#include "core/shell_protocol.hpp"
