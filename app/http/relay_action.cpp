/*
 * Answers a page's message by copying it into an HttpRequest, awaiting the dispatcher's client and
 * packing the outcome into a JSON object. A response yields its status, payload and headers; a
 * missing url or a failed transfer yields status 0 and an error text.
 */
#include "http/relay_action.hpp"

#include "bridge/bridge_dispatcher.hpp"
#include "bridge/payload.hpp"
#include "crypto/detail/base64.hpp"

namespace velquin {

namespace {

constexpr std::string_view action = "DART_HTTP_REQUEST";
const ComponentLogger bridgeLog("Bridge");

Json failure(std::string_view text) {
    Json result = Json::object();
    result["status"] = 0;
    result["error"] = text;
    return result;
}

}  // namespace

void registerRelayAction(ActionRegistry& registry) {
    registry.set(BridgeActionFromSdk::dartHttpRequest,
                 [](const ActionCall& call) -> boost::asio::awaitable<Json> {
                     // Everything needed from the message is copied before the co_await; nothing
                     // after it reads `m`.
                     const BridgeMessage& m = *call.message;
                     if (!m.url) co_return failure("Missing url");
                     bool asBytes = false;
                     // Without an object payload there is no responseType to read, and the body
                     // goes back as text.
                     if (m.payload && m.payload->is_object())
                         asBytes = textOf(*m.payload, "responseType", action, Check::strict) == "bytes";

                     HttpRequest request;
                     request.method = m.method.value_or("GET");
                     request.url = *m.url;
                     if (m.headers) request.headers = *m.headers;
                     request.body = m.body;
                     request.accept = anyStatus;  // 4xx and 5xx are answers for the page, not failures
                     auto response = co_await call.dispatcher.http().request(std::move(request));
                     if (!response) {
                         bridgeLog.error(std::string(action), response.error().message);
                         co_return failure(response.error().message);
                     }
                     Json headers = Json::object();
                     for (const auto& [name, values] : response->headers) {
                         std::string joined;
                         // The values of a repeated header become one string: "a" and "b" give "a,
                         // b".
                         for (const auto& value : values) joined += (joined.empty() ? "" : ", ") + value;
                         headers[name] = joined;
                     }
                     Json result = Json::object();
                     result["status"] = response->status;
                     // A JSON string holds Unicode text, so arbitrary bytes travel as Base64.
                     result["payload"] = asBytes ? detail::base64Encode(response->body) : response->body;
                     result["headers"] = std::move(headers);
                     co_return result;
                 });
}

}  // namespace velquin
