#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

class HttpClient;

// Whether a URL is where a checkout ends ("/order-confirmation", "/checkout/failed").
bool isPaymentOutcomeUrl(std::string_view url);

// Whether a URL is the payment provider's callback ("/payment/process-payment-callback").
bool isPaymentCallbackUrl(std::string_view url);

// The outcome string the page reads from its query: "qv_pay_status=success" with the order ids
// and amount of an order confirmation, else "qv_pay_status=failed". Logs the decision and why.
std::string classifyPaymentRedirect(std::string_view url);

// Fetches the payment callback itself with `http` (no redirects followed, standard certificate
// checks) and gives the Location it answers with, if any. Logic thread.
boost::asio::awaitable<std::optional<std::string>> finalizePaymentCallback(HttpClient& http, std::string url);

// The outcome of a checkout URL caught in the shell's main frame, decided (and logged) once: a
// payment callback is fetched for its redirect, unless the web view `requested` it itself.
boost::asio::awaitable<std::string> shellPaymentOutcome(HttpClient& http, std::string url,
                                                        bool requested = false);

}  // namespace velquin
