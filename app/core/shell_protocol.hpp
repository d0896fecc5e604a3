#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/host_protocol.hpp"

// The shell's messages: what the library tells the window's content ("shell_view") and what the
// window reports ("shell").
namespace velquin::protocol {

// The window's content for the shell: what to show and what to load.
struct ShellViewChannel {
    static constexpr std::string_view name = "shell_view";
};
// What the shell's window reports: its web view's events, the page's bridge calls, its buttons.
struct ShellChannel {
    static constexpr std::string_view name = "shell";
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
