#include "payments/payment_redirect.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/ascii.hpp"
#include "core/percent_encoding.hpp"
#include "http/http_client.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "log/url_redaction.hpp"

namespace velquin {

namespace {

// The decoded value of a query parameter ("" when absent).
std::string queryValue(const std::vector<std::pair<std::string, std::string>>& query, std::string_view name) {
    // When a name is repeated, its first value wins.
    for (const auto& [key, value] : query)
        if (key == name) return value;
    return {};
}

// `location` as an absolute URL, read against `base` when it is relative ("/path", "?query",
// "//host/path"); nullopt when either cannot be read as a URL.
std::optional<std::string> resolveAgainst(const std::string& base, const std::string& location) {
    using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
    // The deleter frees the handle on each return path, the early ones included.
    UrlHandle url(curl_url(), &curl_url_cleanup);
    // Setting a URL on a handle that already holds one makes curl resolve the second against the
    // first: base path "/a/b" with location "/c?x=1" keeps the host and gives "/c?x=1". The scheme
    // flag admits schemes curl itself cannot transfer, and spaces are tolerated in the location
    // only.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    // curl allocates the text, so it is copied into a string before curl_free releases it.
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string resolved = text;
    curl_free(text);
    return resolved;
}

}  // namespace

// Searches the whole URL, query and fragment included, while classifyPaymentRedirect looks at the
// path alone. A URL that matches here can therefore still classify as failed.
bool isPaymentOutcomeUrl(std::string_view url) {
    const std::string s = asciiLower(url);
    return s.find("/order-confirmation") != std::string::npos ||
           s.find("/checkout/failed") != std::string::npos;
}

bool isPaymentCallbackUrl(std::string_view url) {
    return asciiLower(url).find("/payment/process-payment-callback") != std::string::npos;
}

std::string classifyPaymentRedirect(std::string_view url) {
    // Each decision is logged once, with the reason, as support staff read it in a user's log.
    static const ComponentLogger log(logName::webViewHelpers);
    const auto failedBecause = [&](const char* reason) {
        log.info(std::string(reason) + " (" + redactUrl(url) + ") → failed");
        return std::string("qv_pay_status=failed");
    };
    if (url.empty()) {
        log.info("No post-payment redirect captured → treating as failed");
        return "qv_pay_status=failed";
    }
    // A redirect that is not a URI, or whose escapes cannot be decoded, is a failed payment.
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return failedBecause("Redirect is not a URL");
    const std::string_view rest = url.substr(schemeEnd + 3);
    const std::string_view beforeFragment = rest.substr(0, rest.find('#'));
    const auto pathStart = beforeFragment.find('/');
    const auto queryStart = beforeFragment.find('?');
    const std::string_view path = pathStart == std::string_view::npos || pathStart > queryStart
                                      ? std::string_view()
                                      : beforeFragment.substr(pathStart, queryStart - pathStart);
    const auto decodedPath = strictPercentDecode(path);
    if (!decodedPath) return failedBecause("Redirect path cannot be decoded");
    if (asciiLower(*decodedPath).find("order-confirmation") == std::string::npos)
        return failedBecause("Redirect is not order-confirmation");
    const auto query = parseQuery(
        queryStart == std::string_view::npos ? std::string_view() : beforeFragment.substr(queryStart + 1));
    if (!query) return failedBecause("Redirect query cannot be decoded");
    std::string outcome = "qv_pay_status=success";
    if (const auto ids = queryValue(*query, "ids"); !ids.empty())
        outcome += "&qv_order_ids=" + queryEncode(ids, false);
    if (const auto amount = queryValue(*query, "totalOrderAmount"); !amount.empty())
        outcome += "&qv_order_amount=" + queryEncode(amount, false);
    log.info("Redirect is order-confirmation (" + redactUrl(url) + ") → success");
    return outcome;
}

boost::asio::awaitable<std::optional<std::string>> finalizePaymentCallback(HttpClient& http,
                                                                           std::string url) {
    static const ComponentLogger log(logName::appShell);
    HttpRequest request;
    request.url = url;
    request.followRedirects = false;
    request.accept = anyStatus;
    const auto response = co_await http.request(std::move(request));
    if (!response) {
        log.error("Payment callback finalize failed (order will reconcile server-side)",
                  response.error().message);
        co_return std::nullopt;
    }
    const auto location = response->header("location");
    log.info("Payment callback finalized natively (status=" + std::to_string(response->status) +
             ", location=" + (location ? redactUrl(*location) : "null") + ")");
    if (!location) co_return std::nullopt;
    // A Location may be relative to the callback, as HTTP allows.
    co_return resolveAgainst(url, *location).value_or(*location);
}

boost::asio::awaitable<std::string> shellPaymentOutcome(HttpClient& http, std::string url, bool requested) {
    // A callback that the web view sent itself was answered without a redirect: there is no
    // Location to fetch, and the callback's own address is what is classified.
    if (requested && isPaymentCallbackUrl(url)) co_return classifyPaymentRedirect(url);
    const std::string s = asciiLower(url);
    if (s.find("process-payment-callback") != std::string::npos) {
        const auto location = co_await finalizePaymentCallback(http, url);
        co_return classifyPaymentRedirect(location.value_or(url));
    }
    if (s.find("/order-confirmation") != std::string::npos) co_return classifyPaymentRedirect(url);
    static const ComponentLogger log(logName::webViewHelpers);
    log.info("Redirect is not order-confirmation (" + redactUrl(url) + ") → failed");
    co_return "qv_pay_status=failed";
}

}  // namespace velquin
