#pragma once
#include <cerrno>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

namespace velquin {

// Why a device fact, a child process or a URL check failed; `text` is what callers log or answer.
struct DeviceError {
    enum class Kind {
        system,         // a system call failed (its errno text is in `text`)
        start,          // a program could not be started
        invalidUrl,     // not a URI reference (RFC 3986)
        inAppNeedsWeb,  // an in-app view opens only http and https
    };
    Kind kind;
    std::string text;
    bool operator==(const DeviceError&) const = default;
};

// The failure of the system call that just set errno, its text after `what`.
inline std::unexpected<DeviceError> systemError(std::string_view what) {
    return std::unexpected(DeviceError{DeviceError::Kind::system, std::string(what) + std::strerror(errno)});
}

}  // namespace velquin
