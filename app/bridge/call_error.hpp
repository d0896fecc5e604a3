#pragma once
#include <expected>
#include <string>

#include "core/json.hpp"

namespace velquin {

// Why a call from the page gets no BridgeResult.
struct CallError {
    enum class Kind {
        rejected,  // the page's promise fails with `text`
        failed,    // the action's own failure: answered as its failure map where the action has
                   // one ("<ACTION>: <text>" logged), the promise rejected where it has none
    };
    Kind kind;
    std::string text;
    bool operator==(const CallError&) const = default;
};

// What a handler produces: the action's BridgeResult, or why there is none.
using CallResult = std::expected<Json, CallError>;

inline std::unexpected<CallError> rejectCall(std::string text) {
    return std::unexpected(CallError{CallError::Kind::rejected, std::move(text)});
}

inline std::unexpected<CallError> failCall(std::string text) {
    return std::unexpected(CallError{CallError::Kind::failed, std::move(text)});
}

// A failure as a whole result, for what carries a result as its own error (a request that could
// not be decoded). Out of line on purpose: inlined into an enclosing expected, GCC 12's optimiser
// takes the result's unbuilt value for read uninitialised (-Wmaybe-uninitialized, release builds).
[[gnu::noinline]] inline std::unexpected<CallResult> failedResult(CallError error) {
    return std::unexpected(CallResult(std::unexpected(std::move(error))));
}

}  // namespace velquin
