#include "core/json_key_scanner.hpp"

namespace velquin {

JsonKeyScanner::JsonKeyScanner(std::string key) : key_(std::move(key)), reader_(*this) {}

std::expected<JsonKeyScanner::Found, JsonError> JsonKeyScanner::finish() {
    if (reader_.finish()) return Found{type_, found_};
    return std::unexpected(
        JsonError{JsonError::Kind::syntax, "not JSON (byte " + std::to_string(reader_.offset()) + ")"});
}

std::size_t JsonKeyScanner::wantedBytes(bool isKey) {
    // A key longer than the wanted one shows itself by one byte more.
    if (isKey) return depth_ == 1 ? key_.size() + 1 : 0;
    return keyMatched_ ? std::string::npos : 0;
}

bool JsonKeyScanner::startContainer(bool object) {
    startValue(object ? Json::value_t::object : Json::value_t::array);
    ++depth_;
    return true;
}

bool JsonKeyScanner::endContainer(bool) {
    --depth_;
    return true;
}

bool JsonKeyScanner::key(std::string& text) {
    keyMatched_ = depth_ == 1 && text == key_;
    return true;
}

bool JsonKeyScanner::string(std::string& text) {
    const bool wanted = keyMatched_;
    startValue(Json::value_t::string);
    if (wanted) found_ = std::move(text);
    return true;
}

bool JsonKeyScanner::number(const std::string&, double) {
    startValue(Json::value_t::number_float);
    return true;
}

bool JsonKeyScanner::literal(JsonReader::Literal value) {
    startValue(value == JsonReader::Literal::null ? Json::value_t::null : Json::value_t::boolean);
    return true;
}

void JsonKeyScanner::startValue(Json::value_t type) {
    if (depth_ == 0) type_ = type;
    // A later value under the same key replaces an earlier one, as in the parsed object.
    if (keyMatched_) found_.reset();
    keyMatched_ = false;
}

}  // namespace velquin
