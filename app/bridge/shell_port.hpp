#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace velquin {

// NAVIGATE: the page of the portal to show; a route without a bundle is the main bundle's.
struct NavigateRequest {
    std::optional<std::string> route;
    std::optional<std::string> sdkId;
};

// OPEN_WEBVIEW: the checkout page to push over the shell.
struct OpenWebViewRequest {
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::optional<std::string> initScript;
};

// What the page's calls ask of the screen around it. The action table's rows for these calls
// read the request and answer the page; the port only does the shell's part. The window's shell
// implements it, the headless bridge reports it; this base does nothing and has no shell on
// screen. Logic thread only.
class ShellPort {
  public:
    virtual ~ShellPort() = default;
    virtual void ready() {}
    virtual void navigate(const NavigateRequest&) {}
    virtual void close(const std::optional<std::string>& /*reason*/) {}
    virtual void error(const std::string& /*text*/) {}
    // A background colour the page asked for (0xAARRGGBB); the shell decides whether it changes.
    virtual void backgroundColour(std::uint32_t /*argb*/) {}
    // Whether the shell screen is on screen; OPEN_WEBVIEW needs it.
    virtual bool mounted() { return false; }
    // Pushes the payment web view and resolves when it closes: to its outcome, null when the user
    // left without one, or to the reason it could not be shown.
    virtual boost::asio::awaitable<Result<std::optional<std::string>>> openWebView(OpenWebViewRequest) {
        co_return fail("Not implemented: OPEN_WEBVIEW");
    }
};

}  // namespace velquin
