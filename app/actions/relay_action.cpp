#include "actions/detail/action_row.hpp"
#include "core/base64.hpp"
#include "http/http_client.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin::actions {

namespace {

const ComponentLogger bridgeLog(logName::bridge);

// The relay answers like an HTTP response, never with the status map.
Json failure(std::string_view text) {
    Json result = Json::object();
    result["status"] = 0;
    result["error"] = text;
    return result;
}

// The request is the message's own HTTP keys (url, method, headers, body); the payload says how
// the answer's body is given.
Answer httpRequest(const ActionServices& services, const ActionCall& call) {
    const BridgeMessage& m = *call.message;
    if (!m.url) co_return failure("Missing url");
    bool asBytes = false;
    if (m.payload && m.payload->is_object()) {
        const auto responseType = textOf(*m.payload, "responseType", call.action, Check::strict);
        if (!responseType) co_return std::unexpected(responseType.error());
        asBytes = *responseType == "bytes";
    }

    HttpRequest request;
    request.method = m.method.value_or("GET");
    request.url = *m.url;
    if (m.headers) request.headers = *m.headers;
    request.body = m.body;
    request.accept = anyStatus;  // 4xx and 5xx are answers for the page, not failures
    auto response = co_await services.pageHttp->request(std::move(request));
    if (!response) {
        bridgeLog.error(std::string(call.action), response.error().message);
        co_return failure(response.error().message);
    }
    Json headers = Json::object();
    for (const auto& [name, values] : response->headers) {
        std::string joined;
        for (const auto& value : values) joined += (joined.empty() ? "" : ", ") + value;
        headers[name] = joined;
    }
    Json result = Json::object();
    result["status"] = response->status;
    result["payload"] = asBytes ? base64Encode(response->body) : response->body;
    result["headers"] = std::move(headers);
    co_return result;
}

}  // namespace

std::span<const ActionRow> relayRows() {
    static constexpr ActionRow rows[] = {
        {"DART_HTTP_REQUEST", ActionInput::message, httpRequest, Failures::reject},
    };
    return rows;
}

}  // namespace velquin::actions
