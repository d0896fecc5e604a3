#pragma once
#include <string>

namespace velquin {

// Why the loopback server cannot serve, or cannot serve one request; `text` is what the log and
// the start-up report carry.
struct ServerError {
    enum class Kind {
        identity,  // the certificate and key could not be read, made or kept
        listen,    // TLS set-up, bind or listen failed
        request    // a request that cannot be answered (storage not ready, a malformed range or path)
    };
    Kind kind;
    std::string text;
    bool operator==(const ServerError&) const = default;
};

}  // namespace velquin
