#pragma once
#include <optional>
#include <string>

#include "http/http_types.hpp"

namespace velquin {

// What goes on the wire for a JSON body: a text unchanged; an object or a list of objects as
// JSON text, or form-encoded (an object under a content type that is not JSON); a list of
// integers 0–255 as those bytes. The content type to add when the headers name none.
struct EncodedBody {
    std::string bytes;
    std::optional<std::string> contentType;
};

EncodedBody encodeRequestBody(const Json& body, const HttpHeaders& headers);

}  // namespace velquin
