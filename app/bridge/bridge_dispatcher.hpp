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
#include "bridge/shell_port.hpp"
#include "core/error.hpp"
#include "core/lease.hpp"

namespace velquin {

// Where events for the page go (the shell runs deliveryScript() in its web view).
using PageSink = std::function<void(const Json& event)>;

// Owns one registration of the "AppBridge" handler: parses the page's requests, routes them to
// their handlers and delivers events back. Logic thread only.
class BridgeDispatcher {
  public:
    // `shell` answers what the page asks of the screen around it; it outlives the dispatcher.
    BridgeDispatcher(boost::asio::any_io_executor executor, const ActionRegistry& actions, ShellPort& shell,
                     PageSink page);
    ~BridgeDispatcher();

    // The entry point: the argument list of the page's call → its BridgeResult, or the error
    // whose text rejects the page's promise.
    boost::asio::awaitable<CallResult> handle(Json arguments);

    ShellPort& shell() const { return shell_; }
    // Sends an event to the page; nothing happens once the page is gone.
    void deliverToPage(const Json& value) const;
    void detachPage() { page_ = nullptr; }
    // deliverToPage for event sources that outlive the call that set them up: once this
    // dispatcher is gone, their events are dropped.
    PageSink laterDelivery() const;
    // Who this dispatcher's page is, for services that keep something per page: expires with it.
    std::weak_ptr<const void> pageIdentity() const { return lease_.identity(); }

  private:
    // A lifecycle action (or a wire text that names none), after its call has answered null.
    static boost::asio::awaitable<void> afterAnswer(Lease<BridgeDispatcher>::Token dispatcher, Json message,
                                                    std::optional<ActionHandler> handler,
                                                    std::string_view action);

    boost::asio::any_io_executor executor_;
    const ActionRegistry& actions_;
    ShellPort& shell_;
    PageSink page_;
    Lease<BridgeDispatcher> lease_{*this};
};

}  // namespace velquin
