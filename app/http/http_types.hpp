#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace velquin {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A response: the status, the body (bytes or text as asked for) and the headers of the final
// response, names in lower case, each name once with its values in order of arrival.
struct HttpResponse {
    long status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::vector<std::string>>> headers;

    // The first value of a header, by lower-case name.
    std::optional<std::string> header(std::string_view lowerName) const;
};

// Why a request failed, with the client's description ("<kind>: <detail>").
struct HttpError {
    enum class Kind {
        invalidUrl,
        connection,
        tls,
        connectTimeout,
        receiveTimeout,
        status,
        io,
        tooLarge,
        other
    };
    Kind kind = Kind::other;
    std::string message;
    long status = 0;  // for Kind::status
};

// The name of a kind of failure, as log lines write it.
inline std::string_view kindName(HttpError::Kind kind) {
    switch (kind) {
        case HttpError::Kind::invalidUrl:
            return "invalidUrl";
        case HttpError::Kind::connection:
            return "connectionError";
        case HttpError::Kind::tls:
            return "badCertificate";
        case HttpError::Kind::connectTimeout:
            return "connectionTimeout";
        case HttpError::Kind::receiveTimeout:
            return "receiveTimeout";
        case HttpError::Kind::status:
            return "badResponse";
        case HttpError::Kind::io:
            return "io";
        case HttpError::Kind::tooLarge:
            return "responseTooLarge";
        case HttpError::Kind::other:
            break;
    }
    return "unknown";
}

// Whether a status counts as success for one request.
using StatusRule = std::function<bool(long status)>;
inline bool below400(long status) {
    return status < 400;
}
inline bool anyStatus(long) {
    return true;
}

// (bytes received, total bytes or -1 when not announced or encoded)
using ProgressCallback = std::function<void(std::int64_t received, std::int64_t total)>;

// What a response read into memory may hold when its caller names no tighter limit: a body the
// size of a page's API answer or a document, not a file (files are streamed to disk).
inline constexpr std::size_t defaultBodyLimit = std::size_t{64} << 20;

// One request as the bridge and the services describe it.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::optional<Json> body;  // sent by the body rules
    StatusRule accept = below400;
    bool followRedirects = true;  // for GET and HEAD only
    // A body larger than this (announced or received) ends the request with an error of its own,
    // before it is kept.
    std::size_t bodyLimit = defaultBodyLimit;
};

}  // namespace velquin
