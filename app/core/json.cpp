#include "core/json.hpp"

#include "core/json_stream.hpp"

#include <iterator>
#include <optional>
#include <vector>

namespace velquin {

const Json* presentValue(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string describeJsonType(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::binary:
            return "binary data";
        case Json::value_t::discarded:
            return "nothing";
        default:
            return "a number";
    }
}

namespace {

// The deepest nesting of brackets outside strings, counted without building anything; stops
// counting once past `limit`. Text that is not JSON gives some depth; the parser refuses it later.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

namespace {

// Builds the value like the library's own DOM parser, but moves each text out of the lexer's
// buffer (which starts afresh for the next token) instead of copying it, and refuses nesting
// deeper than maxJsonDepth while it reads.
class DomBuilder {
  public:
    explicit DomBuilder(Json& root) : root_(root) {}

    bool null() { return place(nullptr) != nullptr; }
    bool boolean(bool value) { return place(value) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return place(value) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return place(value) != nullptr; }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return place(value) != nullptr; }
    bool string(Json::string_t& value) { return place(std::move(value)) != nullptr; }
    bool binary(Json::binary_t& value) { return place(std::move(value)) != nullptr; }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(Json::string_t& name) {
        member_ = &(*stack_.back())[name];
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = JsonError{JsonError::Kind::syntax, e.what()};
        return false;
    }

    std::optional<JsonError> error() const { return error_; }

  private:
    template <class V>
    Json* place(V&& value) {
        if (stack_.empty()) {
            root_ = Json(std::forward<V>(value));
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.emplace_back(std::forward<V>(value));
            return &parent.back();
        }
        *member_ = Json(std::forward<V>(value));
        return member_;
    }
    bool open(Json::value_t type) {
        if (stack_.size() >= maxJsonDepth) {
            error_ = JsonError{JsonError::Kind::tooDeep, std::string(jsonTooDeepError)};
            return false;
        }
        stack_.push_back(place(type));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> stack_;
    Json* member_ = nullptr;
    std::optional<JsonError> error_;
};

// An input iterator over a JsonCharSource, the form the parser reads characters in.
class SourceIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    SourceIterator() = default;
    explicit SourceIterator(JsonCharSource& source) : source_(&source) { advance(); }
    char operator*() const { return static_cast<char>(current_); }
    SourceIterator& operator++() {
        advance();
        return *this;
    }
    SourceIterator operator++(int) {
        SourceIterator before = *this;
        advance();
        return before;
    }
    bool operator==(const SourceIterator& other) const { return atEnd() == other.atEnd(); }

  private:
    bool atEnd() const { return source_ == nullptr || current_ == std::char_traits<char>::eof(); }
    void advance() { current_ = source_->next(); }

    JsonCharSource* source_ = nullptr;
    int current_ = std::char_traits<char>::eof();
};

template <class Parse>
std::expected<Json, JsonError> parseWith(Parse&& parse) {
    Json value;
    DomBuilder builder(value);
    // The parser reports by exception only where the builder does not take the report.
    try {
        if (!parse(builder)) {
            if (auto error = builder.error()) return std::unexpected(*error);
            return std::unexpected(JsonError{JsonError::Kind::syntax, "parse error"});
        }
    } catch (const Json::exception& e) {
        return std::unexpected(JsonError{JsonError::Kind::syntax, e.what()});
    }
    return value;
}

// Pieces of the serializer's output, gathered to about 64 KiB before they go on.
class ChunkOutput : public nlohmann::detail::output_adapter_protocol<char> {
  public:
    explicit ChunkOutput(const std::function<void(std::string_view)>& sink) : sink_(sink) {
        buffer_.reserve(chunk);
    }
    void write_character(char c) override {
        buffer_.push_back(c);
        if (buffer_.size() >= chunk) flush();
    }
    void write_characters(const char* s, std::size_t length) override {
        if (buffer_.size() + length < chunk) {
            buffer_.append(s, length);
            return;
        }
        flush();
        if (length >= chunk)
            sink_(std::string_view(s, length));
        else
            buffer_.append(s, length);
    }
    void flush() {
        if (!buffer_.empty()) sink_(buffer_);
        buffer_.clear();
    }

  private:
    static constexpr std::size_t chunk = 64 * 1024;
    const std::function<void(std::string_view)>& sink_;
    std::string buffer_;
};

}  // namespace

// Texts are moved from the parser's buffer into the value, so a large text is held by the value
// and the parser once each, not more.
std::expected<Json, JsonError> parseJson(std::string_view text) {
    // The pre-scan refuses deep text before any of it is built, also text that is not JSON.
    if (nestingDepth(text, maxJsonDepth) > maxJsonDepth)
        return std::unexpected(JsonError{JsonError::Kind::tooDeep, std::string(jsonTooDeepError)});
    return parseWith([text](DomBuilder& builder) { return Json::sax_parse(text, &builder); });
}

std::expected<Json, JsonError> parseJson(JsonCharSource& source) {
    return parseWith([&source](DomBuilder& builder) {
        return Json::sax_parse(SourceIterator(source), SourceIterator(), &builder);
    });
}

void dumpJson(const Json& value, const std::function<void(std::string_view)>& sink) {
    auto output = std::make_shared<ChunkOutput>(sink);
    nlohmann::detail::serializer<Json> serializer(output, ' ');
    serializer.dump(value, false, false, 0);
    output->flush();
}

}  // namespace velquin
