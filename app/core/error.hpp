#pragma once
#include <expected>
#include <string>

namespace velquin {

// A failure no caller decides on: only its text matters, for the log or the page. Failures that
// callers tell apart keep an error type with a kind (HttpError, CallError, DeviceError, ...).
struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error{std::move(text)});
}

}  // namespace velquin
