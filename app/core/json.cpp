#include "core/json.hpp"

#include "core/json_reader.hpp"
#include "core/json_stream.hpp"

#include <cerrno>
#include <cstdlib>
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

// The events of a JsonReader given to a DomBuilder, numbers converted as the library's own lexer
// converts them.
class DomEvents : public JsonReader::Handler {
  public:
    explicit DomEvents(DomBuilder& builder) : builder_(builder) {}

    std::size_t wantedBytes(bool) override { return std::string::npos; }
    bool startContainer(bool object) override {
        return object ? builder_.start_object(std::size_t(-1)) : builder_.start_array(std::size_t(-1));
    }
    bool endContainer(bool object) override { return object ? builder_.end_object() : builder_.end_array(); }
    bool key(std::string& text) override { return builder_.key(text); }
    bool string(std::string& text) override { return builder_.string(text); }
    bool literal(JsonReader::Literal value) override {
        return value == JsonReader::Literal::null ? builder_.null()
                                                  : builder_.boolean(value == JsonReader::Literal::trueValue);
    }
    bool number(const std::string& token, double value) override {
        // Integers that overflow their type are read as a double, as the library reads them.
        if (token.find_first_of(".eE") == std::string::npos) {
            errno = 0;
            if (token.front() == '-') {
                const long long integer = std::strtoll(token.c_str(), nullptr, 10);
                if (errno == 0) return builder_.number_integer(integer);
            } else {
                const unsigned long long integer = std::strtoull(token.c_str(), nullptr, 10);
                if (errno == 0) return builder_.number_unsigned(integer);
            }
        }
        return builder_.number_float(value, token);
    }

  private:
    DomBuilder& builder_;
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

// Builds the value with our own reader, which holds a long text once, decoded; the library's parser
// holds its raw text beside the decoded text (for its error texts), twice the size while it reads.
template <class Feed>
std::expected<Json, JsonError> readJson(Feed&& feed) {
    Json value;
    DomBuilder builder(value);
    DomEvents events(builder);
    JsonReader reader(events);
    feed(reader);
    if (auto error = builder.error()) return std::unexpected(*error);
    if (!reader.finish())
        return std::unexpected(
            JsonError{JsonError::Kind::syntax, "not JSON (byte " + std::to_string(reader.offset()) + ")"});
    return value;
}

}  // namespace

std::expected<Json, JsonError> parseJson(std::string_view text) {
    // The pre-scan refuses deep text before any of it is built, also text that is not JSON.
    if (nestingDepth(text, maxJsonDepth) > maxJsonDepth)
        return std::unexpected(JsonError{JsonError::Kind::tooDeep, std::string(jsonTooDeepError)});
    if (auto value = readJson([text](JsonReader& reader) { reader.feed(text); })) return value;
    // Text that is not JSON is read again by the library's parser, whose description callers show.
    return parseWith([text](DomBuilder& builder) { return Json::sax_parse(text, &builder); });
}

std::expected<Json, JsonError> parseJson(JsonCharSource& source) {
    return readJson([&source](JsonReader& reader) {
        std::string piece;
        for (bool more = true; more && !reader.stopped();) {
            piece.clear();
            while (piece.size() < 4096) {
                const int c = source.next();
                if (c == std::char_traits<char>::eof()) {
                    more = false;
                    break;
                }
                piece.push_back(static_cast<char>(c));
            }
            reader.feed(piece);
        }
    });
}

void dumpJson(const Json& value, const std::function<void(std::string_view)>& sink) {
    auto output = std::make_shared<ChunkOutput>(sink);
    nlohmann::detail::serializer<Json> serializer(output, ' ');
    serializer.dump(value, false, false, 0);
    output->flush();
}

}  // namespace velquin
