#pragma once
#include <span>
#include <string_view>

namespace velquin {

// One error text the client can answer the page: in the "error" of a failure answer (a status
// map, IAP_BUY_PRODUCT's FAILED, DART_HTTP_REQUEST's status 0, IAP_CHECK_AVAILABLE's and
// REQUEST_IN_APP_REVIEW's objects) or as the text of a rejected call.
struct ErrorAnswer {
    // The error type that carries the text to the answer: CallError for the bridge's and the
    // actions' own texts, otherwise the error type of the component that describes its failure.
    std::string_view source;
    // The text; "{}" stands for a value put in (an id, a path, a JSON type, a component's or the
    // system's own description).
    std::string_view text;
};

// Every error text the client answers, grouped by source. The portal kit's declaration file
// types the texts from it and the README names its sources; tests hold both, and the texts the
// code writes, to it.
std::span<const ErrorAnswer> errorAnswers();

}  // namespace velquin
