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

// The window's content for the shell: what to show and what to load.
struct ShellViewChannel {
    static constexpr std::string_view name = "shell_view";
};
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

// What the shell's window reports: its web view's events, the page's bridge calls, its buttons.
struct ShellChannel {
    static constexpr std::string_view name = "shell";
};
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

// ---- shell_view ---------------------------------------------------------------------------

struct Render {
    using Channel = ShellViewChannel;
    static constexpr std::string_view name = "render";
    using Answer = Nothing;
    std::string phase = "loadingConfig";
    std::optional<std::string> errorMessage;
    bool sdkReady = false;
    bool splashDismissed = false;
    bool webViewEnabled = false;
    bool splashVisible = false;
    std::optional<std::uint32_t> backgroundColour;  // ARGB
    static constexpr auto fields() {
        return std::tuple{field("phase", &Render::phase),
                          field("errorMessage", &Render::errorMessage),
                          field("sdkReady", &Render::sdkReady),
                          field("splashDismissed", &Render::splashDismissed),
                          field("webViewEnabled", &Render::webViewEnabled),
                          field("splashVisible", &Render::splashVisible),
                          field("backgroundColour", &Render::backgroundColour)};
    }
};

// Trusts exactly this certificate for `host` in the portal's web views.
struct TrustCertificate {
    using Channel = ShellViewChannel;
    static constexpr std::string_view name = "trust";
    using Answer = Nothing;
    std::string host;
    std::string certificatePem;
    static constexpr auto fields() {
        return std::tuple{field("host", &TrustCertificate::host),
                          field("certificatePem", &TrustCertificate::certificatePem)};
    }
};

// Development builds: roots (a PEM file) that vouch for other hosts' certificates.
struct TrustExtraRoots {
    using Channel = ShellViewChannel;
    static constexpr std::string_view name = "trustExtraRoots";
    using Answer = Nothing;
    std::string file;
    static constexpr auto fields() { return std::tuple{field("file", &TrustExtraRoots::file)}; }
};

struct LoadPage {
    using Channel = ShellViewChannel;
    static constexpr std::string_view name = "load";
    using Answer = Nothing;
    std::string url;
    static constexpr auto fields() { return std::tuple{field("url", &LoadPage::url)}; }
};

struct RunScript {
    using Channel = ShellViewChannel;
    static constexpr std::string_view name = "runScript";
    using Answer = Nothing;
    std::string script;
    static constexpr auto fields() { return std::tuple{field("script", &RunScript::script)}; }
};

struct ReloadPage {
    using Channel = ShellViewChannel;
    static constexpr std::string_view name = "reload";
    using Answer = Nothing;
    static constexpr auto fields() { return std::tuple<>{}; }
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

// ---- shell (the host reports) -----------------------------------------------------------------

struct WebViewCreated {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "created";
    using Answer = Nothing;
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct LoadFinished {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "loadFinished";
    using Answer = Nothing;
    std::string url;
    static constexpr auto fields() { return std::tuple{field("url", &LoadFinished::url)}; }
};

struct LoadError {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "loadError";
    using Answer = Nothing;
    bool mainFrame = true;
    std::string type;
    std::string description;
    std::string url;
    static constexpr auto fields() {
        return std::tuple{field("mainFrame", &LoadError::mainFrame), field("type", &LoadError::type),
                          field("description", &LoadError::description), field("url", &LoadError::url)};
    }
};

struct WebProcessTerminated {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "webProcessTerminated";
    using Answer = Nothing;
    std::string reason;
    static constexpr auto fields() { return std::tuple{field("reason", &WebProcessTerminated::reason)}; }
};

// A line of the page's console, with the frame that wrote it as its isolated world tells.
struct ConsoleLine {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "console";
    using Answer = Nothing;
    std::string level;
    std::string text;
    std::string origin;
    std::string windowOrigin;
    std::string path;
    static constexpr auto fields() {
        return std::tuple{field("level", &ConsoleLine::level), field("text", &ConsoleLine::text),
                          field("origin", &ConsoleLine::origin),
                          field("windowOrigin", &ConsoleLine::windowOrigin),
                          field("path", &ConsoleLine::path)};
    }
};

// The media session of a document, with the frame that describes it as its isolated world tells.
struct MediaSessionChanged {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "mediaSession";
    using Answer = Nothing;
    std::string origin;
    std::string windowOrigin;
    std::string path;
    bool top = false;  // the window's own document, not a frame inside it
    MediaSessionState state;
    static constexpr auto fields() {
        return std::tuple{field("origin", &MediaSessionChanged::origin),
                          field("windowOrigin", &MediaSessionChanged::windowOrigin),
                          field("path", &MediaSessionChanged::path), field("top", &MediaSessionChanged::top),
                          field("state", &MediaSessionChanged::state)};
    }
};

struct Allow {
    bool allow = false;
    static constexpr auto fields() { return std::tuple{field("allow", &Allow::allow)}; }
};

struct DecideNavigation {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "decideNavigation";
    using Answer = Allow;
    std::string url;
    std::optional<bool> mainFrame = true;  // none: asked before the request, when WebKit tells no frame
    std::string pageUrl;
    static constexpr auto fields() {
        return std::tuple{field("url", &DecideNavigation::url),
                          field("mainFrame", &DecideNavigation::mainFrame),
                          field("pageUrl", &DecideNavigation::pageUrl)};
    }
};

struct PermissionRequest {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "permission";
    using Answer = Allow;
    std::string origin;
    static constexpr auto fields() { return std::tuple{field("origin", &PermissionRequest::origin)}; }
};

// A call of the page's AppBridge, with its frame's origins; answered with the BridgeResult.
struct BridgeCall {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "bridgeCall";
    using Answer = Json;
    std::string origin;
    std::string windowOrigin;
    std::string path;
    Json args = Json::array();
    static constexpr auto fields() {
        return std::tuple{field("origin", &BridgeCall::origin),
                          field("windowOrigin", &BridgeCall::windowOrigin), field("path", &BridgeCall::path),
                          field("args", &BridgeCall::args)};
    }
};

struct BackPressed {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "back";
    using Answer = Nothing;
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct SplashDone {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "splashDone";
    using Answer = Nothing;
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct RetryPressed {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "retry";
    using Answer = Nothing;
    static constexpr auto fields() { return std::tuple<>{}; }
};

// The log archive for the user to save: its path, or none when there is nothing to share.
struct ShareLogs {
    using Channel = ShellChannel;
    static constexpr std::string_view name = "shareLogs";
    using Answer = std::optional<std::string>;
    static constexpr auto fields() { return std::tuple<>{}; }
};

}  // namespace velquin::protocol

// The checkout's channels and messages, named there in the same way.
#include "core/payment_protocol.hpp"
