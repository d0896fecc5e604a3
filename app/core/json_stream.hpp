#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace velquin {

// Characters of a JSON text read one at a time, for text that is never held whole (a large line
// of a stream). next() answers std::char_traits<char>::eof() at the end of the text.
class JsonCharSource {
  public:
    virtual ~JsonCharSource() = default;
    virtual int next() = 0;
};

// parseJson for a text read from `source`; the value must be followed by nothing but white space.
std::expected<Json, JsonError> parseJson(JsonCharSource& source);

// Writes the compact JSON text of `value` (the text of dump()) in pieces of about 64 KiB to
// `sink`, never holding the whole text. Throws what dump() throws (text that is not UTF-8).
void dumpJson(const Json& value, const std::function<void(std::string_view)>& sink);

// Checks a JSON text handed over in pieces by the rules Json::parse applies to a whole text, without
// building its value: of the text only the type of the value is kept and, for an object, the last
// text found under one of its own keys. For large stored texts of which one small part is wanted;
// a long text value costs nothing, only the wanted text (and a number) is held while it is read.
class JsonKeyScanner {
  public:
    struct Found {
        Json::value_t type;               // every number counts as number_float
        std::optional<std::string> text;  // under the key, when the last value there is a text
    };

    explicit JsonKeyScanner(std::string key);
    // Does nothing once the text has proved not to be JSON.
    void feed(std::string_view piece);
    // At the end of the text.
    std::expected<Found, JsonError> finish();

  private:
    enum class Mode : unsigned char;
    enum class NumberPart : unsigned char;
    enum class Capture : unsigned char { none, key, value };

    void step(unsigned char c);
    void tokenStart(unsigned char c);
    void startValue(Json::value_t type);
    void completeValue();
    void beginString(bool isKey);
    void stringByte(unsigned char c);
    void escapeByte(unsigned char c);
    void unicodeByte(unsigned char c);
    void endString();
    void numberByte(unsigned char c);
    bool endNumber();
    void append(std::string_view text);
    void appendCodePoint(std::uint32_t code);
    void fail();

    std::string key_;
    Mode mode_;
    std::vector<char> open_;  // '{' or '[' per level
    Json::value_t type_ = Json::value_t::discarded;
    std::optional<std::string> found_;
    bool keyMatched_ = false;  // the top-level key just read is the wanted one
    Capture capture_ = Capture::none;
    bool stringIsKey_ = false;
    std::string text_;    // the key or text being captured
    std::string number_;  // the number being read
    NumberPart numberPart_;
    const char* literal_ = nullptr;  // what is left of true, false or null
    Json::value_t literalType_ = Json::value_t::null;
    int hexLeft_ = 0;
    std::uint32_t code_ = 0, high_ = 0;  // \u escape being read, a high surrogate waiting for its pair
    int utf8Left_ = 0;
    unsigned char utf8Low_ = 0x80, utf8High_ = 0xBF;
    std::size_t offset_ = 0;
    std::optional<std::size_t> failedAt_;
};

}  // namespace velquin
