/*
 * Turns a JSON body into wire bytes by testing its shape in a fixed order: byte list, string,
 * object under a non-JSON type, then JSON text for the rest. A content type is suggested only when
 * the headers name none and the body is a string, an object or a list of objects.
 */
#include "http/request_body.hpp"
#include "core/ascii.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace velquin {

namespace {

// The first matching header wins; its value is lower-cased too, so isJsonType can compare it
// directly.
std::optional<std::string> contentTypeOf(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers)
        if (asciiLower(name) == "content-type") return asciiLower(value);
    return std::nullopt;
}

bool isJsonType(const std::string& contentType) {
    // Parameters are cut off first: "application/problem+json; charset=utf-8" still ends with
    // "+json". Without a ';' the whole text is kept.
    const std::string mime = contentType.substr(0, contentType.find(';'));
    return mime.find("application/json") != std::string::npos || mime.ends_with("+json");
}

std::string escape(const std::string& text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string out = escaped != nullptr ? escaped : "";
    curl_free(escaped);
    return out;
}

std::string formEncode(const Json& object) {
    std::string out;
    for (const auto& [key, value] : object.items()) {
        if (!out.empty()) out += '&';
        // Strings are taken raw because dump() would add quotes: {"a":1,"b":"x y"} becomes
        // a=1&b=x%20y.
        out += escape(key) + "=" + escape(value.is_string() ? value.get<std::string>() : value.dump());
    }
    return out;
}

bool isByteList(const Json& body) {
    // An empty array is excluded here, so it counts as an object list and is sent as "[]" with
    // application/json. [1,256] is neither, and goes out as JSON text with no type added.
    return body.is_array() && !body.empty() && std::all_of(body.begin(), body.end(), [](const Json& v) {
               return v.is_number_integer() && v.get<long long>() >= 0 && v.get<long long>() <= 255;
           });
}

bool isObjectList(const Json& body) {
    return body.is_array() &&
           std::all_of(body.begin(), body.end(), [](const Json& v) { return v.is_object(); });
}

}  // namespace

EncodedBody encodeRequestBody(const Json& body, const HttpHeaders& headers) {
    const auto contentType = contentTypeOf(headers);
    if (isByteList(body)) {
        std::string bytes;
        for (const Json& v : body) bytes.push_back(static_cast<char>(v.get<int>()));
        return {std::move(bytes), std::nullopt};
    }
    const bool jsonShaped = body.is_string() || body.is_object() || isObjectList(body);
    std::optional<std::string> added;
    if (!contentType && jsonShaped) added = "application/json";
    if (body.is_string()) return {body.get<std::string>(), added};
    if (body.is_object() && contentType && !isJsonType(*contentType)) return {formEncode(body), std::nullopt};
    // Invalid UTF-8 is replaced here; the default handler would throw.
    return {body.dump(-1, ' ', false, Json::error_handler_t::replace), added};
}

}  // namespace velquin
