#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// A JSON text handed over in pieces, checked by the rules Json::parse applies to a whole text and
// told as events to a handler. A text value is held only as far as the handler wants it, and never
// twice: neither the raw text of a token nor a copy of what the handler takes is kept.
class JsonReader {
  public:
    enum class Literal : unsigned char { null, falseValue, trueValue };

    class Handler {
      public:
        virtual ~Handler() = default;
        // How many bytes of the text that starts now to hold; 0: it is checked, not held.
        virtual std::size_t wantedBytes(bool isKey) = 0;
        // Each answers false to stop reading: the text then counts as not read.
        virtual bool startContainer(bool object) = 0;
        virtual bool endContainer(bool object) = 0;
        virtual bool key(std::string& text) = 0;     // as far as wanted
        virtual bool string(std::string& text) = 0;  // as far as wanted
        // Its text and its value as a double, which is finite.
        virtual bool number(const std::string& token, double value) = 0;
        virtual bool literal(Literal value) = 0;
    };

    explicit JsonReader(Handler& handler);
    // Does nothing once the reader has stopped.
    void feed(std::string_view piece);
    // At the end of the text: whether it was one JSON value.
    bool finish();
    // Bad text was read or the handler asked to stop; reading more changes nothing.
    bool stopped() const;
    // Bytes read before the reader stopped (or in all).
    std::size_t offset() const { return offset_; }

  private:
    enum class Mode : unsigned char;
    enum class NumberPart : unsigned char;

    void step(unsigned char c);
    void tokenStart(unsigned char c);
    void startValue(char type);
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

    Handler& handler_;
    Mode mode_;
    std::vector<char> open_;  // '{' or '[' per level
    bool stringIsKey_ = false;
    std::size_t wanted_ = 0;  // bytes of the current text to hold
    std::string text_;        // what is held of the current text
    std::string number_;      // the number being read
    NumberPart numberPart_;
    const char* literal_ = nullptr;  // what is left of true, false or null
    Literal literalValue_ = Literal::null;
    int hexLeft_ = 0;
    std::uint32_t code_ = 0, high_ = 0;  // \u escape being read, a high surrogate waiting for its pair
    int utf8Left_ = 0;
    unsigned char utf8Low_ = 0x80, utf8High_ = 0xBF;
    std::size_t offset_ = 0;
};

}  // namespace velquin
