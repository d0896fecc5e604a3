#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/action_registry.hpp"
#include "core/error.hpp"
#include "core/lease.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

// What the shell screen does for the page's lifecycle messages. Unset callbacks do nothing.
struct BridgeCallbacks {
    std::function<void()> ready;
    std::function<void(const Json& target)> navigate;  // {"route": ..., "sdkId": ...}
    std::function<void(const std::optional<std::string>& reason)> close;
    std::function<void(const std::string& error)> error;
    // A background colour the page asked for (0xAARRGGBB); the shell decides whether it changes.
    std::function<void(std::uint32_t argb)> navColor;
    // Whether the shell screen is on screen; OPEN_WEBVIEW needs it.
    std::function<bool()> shellMounted;
    // Pushes the payment web view and resolves when it closes: to its outcome, null when the user
    // left without one, or to the reason it could not be shown.
    std::function<boost::asio::awaitable<Result<std::optional<std::string>>>(const Json& payload)>
        openWebView;
};

// Where events for the page go (the shell runs deliveryScript() in its web view).
using PageSink = std::function<void(const Json& event)>;

// Owns one registration of the "AppBridge" handler: parses the page's requests, routes them to
// their handlers and delivers events back. Logic thread only.
class BridgeDispatcher {
  public:
    BridgeDispatcher(boost::asio::any_io_executor executor, const ActionRegistry& actions,
                     BridgeCallbacks callbacks, PageSink page);
    ~BridgeDispatcher();

    // The entry point: the argument list of the page's call → its BridgeResult, or the error
    // whose text rejects the page's promise.
    boost::asio::awaitable<CallResult> handle(Json arguments);

    // Sends an event to the page; nothing happens once the page is gone.
    void deliverToPage(const Json& value) const;
    void detachPage() { page_ = nullptr; }
    // deliverToPage for event sources that outlive the call that set them up: once this
    // dispatcher is gone, their events are dropped.
    PageSink laterDelivery() const;
    // Who this dispatcher's page is, for services that keep something per page: expires with it.
    std::weak_ptr<const void> pageIdentity() const { return lease_.identity(); }

  private:
    void runLifecycle(Json message);
    std::expected<void, CallError> applyLifecycle(const BridgeMessage& message);
    boost::asio::awaitable<CallResult> route(const ActionRegistry::Entry& entry, const ActionCall& call);
    boost::asio::awaitable<CallResult> openWebView(const Json& message);
    std::expected<void, CallError> applyNavColor(const Json& message);

    boost::asio::any_io_executor executor_;
    const ActionRegistry& actions_;
    BridgeCallbacks callbacks_;
    PageSink page_;
    ComponentLogger proto_{logName::bridgeProto};
    ComponentLogger bridge_{logName::bridge};
    Lease<BridgeDispatcher> lease_{*this};
};

// The navColor rule: trimmed, every "#" removed; six hex digits are opaque RGB, eight are ARGB.
std::optional<std::uint32_t> parseNavColor(std::string_view text);

}  // namespace velquin
