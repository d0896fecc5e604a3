#pragma once
#include <boost/asio/awaitable.hpp>
#include <span>
#include <string_view>

#include "actions/action_services.hpp"
#include "bridge/action_registry.hpp"
#include "bridge/request_decoder.hpp"

// An action is a named function in its group's file and one row of that file's table: its wire
// text, what the dispatcher hands it, the function, what becomes of its failures and the shape
// of its failure answer.
namespace velquin::actions {

// The action's BridgeResult or the CallError that rejects or fails it; see call_error.hpp.
using Answer = boost::asio::awaitable<CallResult>;
using Handler = Answer (*)(const ActionServices&, const ActionCall&);

// What becomes of a handler's failure (CallError::Kind::failed; a rejection always rejects).
enum class Failures {
    reject,  // the page's promise fails with its text
    answer,  // answered with the row's failure answer (by default logged as "<ACTION>: <error>"
             // and answered {"success": false, "error": ...})
};

// The answer an action gives for a failure of its own (its handler's, when `failures` says
// answer, or not being built yet), logged as that action logs it, in the shape the page expects
// of it: a status map unless the row names another.
using FailureAnswer = Json (*)(std::string_view action, std::string_view failure);

struct ActionRow {
    std::string_view wireText;
    ActionInput input;
    Handler handler;
    Failures failures;
    FailureAnswer failureAnswer = loggedFailure;
};

namespace detail {
template <class F>
struct RequestOf;
template <class R>
struct RequestOf<Answer (*)(const ActionServices&, const ActionCall&, R)> {
    using type = R;
};
}  // namespace detail

// The handler of an action that takes a typed request: decodes the request from the payload
// (see request_decoder.hpp) and runs `F` with it, or answers what the decoder answered.
template <auto F>
Answer decoded(const ActionServices& services, const ActionCall& call) {
    using Request = typename detail::RequestOf<decltype(F)>::type;
    auto request = decode::decodeRequest<Request>(call);
    if (!request) co_return std::move(request.error());
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    Answer work = F(services, call, std::move(*request));
    co_return co_await std::move(work);
}

// The tables of the groups, one per source file.
std::span<const ActionRow> storageRows();
std::span<const ActionRow> streamRows();
std::span<const ActionRow> fileRows();
std::span<const ActionRow> pathRows();
std::span<const ActionRow> relayRows();
std::span<const ActionRow> shellRows();
std::span<const ActionRow> deviceRows();
std::span<const ActionRow> systemRows();
std::span<const ActionRow> purchaseRows();
std::span<const ActionRow> notificationRows();
std::span<const ActionRow> pushRows();
std::span<const ActionRow> linkRows();

}  // namespace velquin::actions
