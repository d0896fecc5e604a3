/*
 * Checks a JSON text byte by byte without building its value and tells a handler what it finds.
 * feed passes bytes to step, which picks the routine for the current mode; that routine moves the
 * mode on, calls the handler when a token or container is complete, and gives up through fail.
 * What has been read so far lives in members, so a piece may end anywhere, even inside an escape
 * or a UTF-8 character. finish must follow the last piece, because a number at the very end of the
 * text is closed there.
 */
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "core/json_reader.hpp"

namespace velquin {

enum class JsonReader::Mode : unsigned char {
    start,         // a byte order mark may come first
    bom1,          // after its first byte
    bom2,          // after its second byte
    value,         // a value must come
    valueOrClose,  // after '['
    keyOrClose,    // after '{'
    key,           // after ',' in an object
    colon,
    afterValue,  // ',' or the closing bracket
    done,        // the value is complete: white space may follow
    ended,       // a NUL byte ended the text after the value, as it ends a C string
    string,
    escape,
    unicode,
    lowBackslash,  // a high surrogate was read: its low half must follow
    lowU,
    literal,
    number,
    failed
};

// The part of a number that the last accepted byte belonged to: "-1.5e+3" passes through minus,
// integer, dot, fraction, exponent, exponentSign and exponentDigits, one byte each.
enum class JsonReader::NumberPart : unsigned char {
    minus,
    zero,
    integer,
    dot,
    fraction,
    exponent,
    exponentSign,
    exponentDigits
};

namespace {

// The four characters JSON counts as white space; isspace would also accept a vertical tab or a
// form feed.
bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The library converts numbers with strtod in the C locale's form.
double toDouble(const std::string& text) {
    // Made once and kept for the whole run. With the process's own locale, a decimal comma would
    // make strtod stop at the '.' of "1.5".
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c);
}

}  // namespace

// The handler is only bound here, not called, so a class may pass itself while it is still being
// built. It must outlive the reader.
JsonReader::JsonReader(Handler& handler) : handler_(handler), mode_(Mode::start) {}

bool JsonReader::stopped() const {
    return mode_ == Mode::failed;
}

void JsonReader::feed(std::string_view piece) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const auto* end = p + piece.size();
    while (p < end) {
        if (mode_ == Mode::failed || mode_ == Mode::ended) return;
        // Within a UTF-8 sequence the fast path is closed: a plain character there has to reach
        // stringByte, which refuses it as a continuation byte.
        if (mode_ == Mode::string && utf8Left_ == 0) {
            // Plain characters of a text, the bulk of a large one, are taken in one go.
            const auto* run = p;
            while (run < end && *run >= 0x20 && *run < 0x80 && *run != '"' && *run != '\\') ++run;
            if (run != p) {
                append(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(run - p)));
                offset_ += static_cast<size_t>(run - p);
                p = run;
                continue;
            }
        }
        step(*p++);
        // The byte that causes the failure is not counted, so offset() is its index from 0: "[1,]"
        // stops at 3, the closing bracket.
        if (mode_ != Mode::failed) ++offset_;
    }
}

bool JsonReader::finish() {
    // A number has no closing mark, so "12" is still open when the text ends. In "[12" the number
    // is closed too, but the mode becomes afterValue and the answer is false.
    if (mode_ == Mode::number && endNumber()) completeValue();
    return mode_ == Mode::done || mode_ == Mode::ended;
}

// Final: feed and step ignore bytes in this mode, and finish answers false.
void JsonReader::fail() {
    mode_ = Mode::failed;
}

void JsonReader::step(unsigned char c) {
    switch (mode_) {
        case Mode::start:
            // A byte order mark is accepted as the very first bytes only; even a space before it
            // moves the mode on to value, where 0xEF is refused.
            if (c == 0xEF) {
                mode_ = Mode::bom1;
                return;
            }
            mode_ = Mode::value;
            return tokenStart(c);
        case Mode::bom1:
            return c == 0xBB ? void(mode_ = Mode::bom2) : fail();
        case Mode::bom2:
            return c == 0xBF ? void(mode_ = Mode::value) : fail();
        case Mode::string:
            return stringByte(c);
        case Mode::escape:
            return escapeByte(c);
        case Mode::unicode:
            return unicodeByte(c);
        case Mode::lowBackslash:
            return c == '\\' ? void(mode_ = Mode::lowU) : fail();
        case Mode::lowU:
            if (c != 'u') return fail();
            mode_ = Mode::unicode;
            hexLeft_ = 4;
            code_ = 0;
            return;
        case Mode::literal:
            if (c != static_cast<unsigned char>(*literal_)) return fail();
            // literal_ points at the letters still expected, so after the 't' of "true" it runs
            // through "rue" and the handler is told at the final 'e'.
            if (*++literal_ != '\0') return;
            if (!handler_.literal(literalValue_)) return fail();
            return completeValue();
        case Mode::number:
            return numberByte(c);
        case Mode::failed:
        case Mode::ended:
            return;
        default:
            return tokenStart(c);
    }
}

// Between tokens: white space, a structural character or the start of a value.
void JsonReader::tokenStart(unsigned char c) {
    if (isSpace(c)) return;
    if (c == '\0') return mode_ == Mode::done ? void(mode_ = Mode::ended) : fail();
    auto close = [this](bool object) {
        // The level is removed first because completeValue looks at open_ to tell whether an outer
        // container goes on.
        open_.pop_back();
        if (!handler_.endContainer(object)) return fail();
        completeValue();
    };
    switch (mode_) {
        case Mode::done:
            return fail();
        case Mode::keyOrClose:
            if (c == '}') return close(true);
            [[fallthrough]];
        case Mode::key:
            return c == '"' ? beginString(true) : fail();
        case Mode::colon:
            return c == ':' ? void(mode_ = Mode::value) : fail();
        case Mode::afterValue:
            // After a comma the closing bracket is not accepted, so "[1,]" and an object with a
            // trailing comma both fail.
            if (c == ',') return void(mode_ = open_.back() == '[' ? Mode::value : Mode::key);
            if (c != (open_.back() == '[' ? ']' : '}')) return fail();
            return close(c == '}');
        case Mode::valueOrClose:
            if (c == ']') return close(false);
            break;
        default:
            break;
    }
    // A value.
    if (c == '{' || c == '[') {
        if (!handler_.startContainer(c == '{')) return fail();
        // Nesting takes one char here instead of a level of the call stack.
        open_.push_back(static_cast<char>(c));
        mode_ = c == '{' ? Mode::keyOrClose : Mode::valueOrClose;
    } else if (c == '"') {
        beginString(false);
    } else if (c == 't' || c == 'f' || c == 'n') {
        static constexpr const char* rest[] = {"rue", "alse", "ull"};
        literal_ = rest[c == 't' ? 0 : c == 'f' ? 1 : 2];
        literalValue_ = c == 'n' ? Literal::null : c == 't' ? Literal::trueValue : Literal::falseValue;
        mode_ = Mode::literal;
    } else if (c == '-' || isDigit(c)) {
        number_.assign(1, static_cast<char>(c));
        numberPart_ = c == '-' ? NumberPart::minus : c == '0' ? NumberPart::zero : NumberPart::integer;
        mode_ = Mode::number;
    } else {
        fail();
    }
}

void JsonReader::completeValue() {
    mode_ = open_.empty() ? Mode::done : Mode::afterValue;
}

void JsonReader::beginString(bool isKey) {
    stringIsKey_ = isKey;
    // Asked once, before the first byte of the text; the answer holds until its closing quote.
    wanted_ = handler_.wantedBytes(isKey);
    text_.clear();
    mode_ = Mode::string;
}

void JsonReader::append(std::string_view text) {
    // The limit counts bytes, so it may cut a character in two. With 3 bytes wanted, "index" is
    // held as "ind"; the rest is still checked.
    if (text_.size() >= wanted_) return;
    text_.append(text.substr(0, wanted_ - text_.size()));
}

// Characters of a text: control characters must be escaped, and what is not ASCII must be
// well-formed UTF-8.
void JsonReader::stringByte(unsigned char c) {
    if (utf8Left_ > 0) {
        // The narrower limits set by some lead bytes hold for the next byte only: after 0xE0, 0x9F
        // is refused and 0xA0 accepted, and then the usual 0x80 to 0xBF applies again.
        if (c < utf8Low_ || c > utf8High_) return fail();
        utf8Low_ = 0x80;
        utf8High_ = 0xBF;
        --utf8Left_;
        return append(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
    if (c == '"') return endString();
    if (c == '\\') return void(mode_ = Mode::escape);
    if (c < 0x20) return fail();
    if (c >= 0x80) {
        if (c >= 0xC2 && c <= 0xDF) {
            utf8Left_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            utf8Left_ = 2;
            if (c == 0xE0) utf8Low_ = 0xA0;   // overlong
            if (c == 0xED) utf8High_ = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            utf8Left_ = 3;
            if (c == 0xF0) utf8Low_ = 0x90;   // overlong
            if (c == 0xF4) utf8High_ = 0x8F;  // above U+10FFFF
        } else {
            return fail();
        }
    }
    append(std::string_view(reinterpret_cast<const char*>(&c), 1));
}

void JsonReader::escapeByte(unsigned char c) {
    // The two strings run in parallel: 'n' is at index 5 in the first, and index 5 of the second
    // is the line feed.
    static constexpr std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
    mode_ = Mode::string;
    if (c == 'u') {
        mode_ = Mode::unicode;
        hexLeft_ = 4;
        code_ = 0;
        return;
    }
    const auto at = from.find(static_cast<char>(c));
    if (at == std::string_view::npos) return fail();
    append(to.substr(at, 1));
}

void JsonReader::unicodeByte(unsigned char c) {
    const int digit = hexValue(c);
    if (digit < 0) return fail();
    // Each digit shifts the earlier ones up by four bits, so "00e9" becomes 0xE9.
    code_ = code_ << 4 | static_cast<std::uint32_t>(digit);
    if (--hexLeft_ > 0) return;
    mode_ = Mode::string;
    if (high_ != 0) {
        if (code_ < 0xDC00 || code_ > 0xDFFF) return fail();
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        appendCodePoint(0x10000 + ((high_ - 0xD800) << 10) + (code_ - 0xDC00));
        high_ = 0;
    } else if (code_ >= 0xD800 && code_ <= 0xDBFF) {
        high_ = code_;
        mode_ = Mode::lowBackslash;
    } else if (code_ >= 0xDC00 && code_ <= 0xDFFF) {
        fail();
    } else {
        appendCodePoint(code_);
    }
}

// Encodes a code point as UTF-8, six bits per continuation byte: 0xE9 becomes C3 A9. Surrogates do
// not get here, as unicodeByte pairs or refuses them.
void JsonReader::appendCodePoint(std::uint32_t code) {
    char bytes[4];
    std::size_t n;
    if (code < 0x80) {
        bytes[0] = static_cast<char>(code);
        n = 1;
    } else if (code < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | code >> 6);
        bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
        n = 2;
    } else if (code < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | code >> 12);
        bytes[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | code >> 18);
        bytes[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
        n = 4;
    }
    append(std::string_view(bytes, n));
}

void JsonReader::endString() {
    const bool handled = stringIsKey_ ? handler_.key(text_) : handler_.string(text_);
    // The handler may have moved the text out, so it is cleared to a known state.
    text_.clear();
    if (!handled) return fail();
    if (stringIsKey_)
        mode_ = Mode::colon;
    else
        completeValue();
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?; the first byte after it starts the next token.
void JsonReader::numberByte(unsigned char c) {
    using P = NumberPart;
    P next = numberPart_;
    bool taken = true;
    switch (numberPart_) {
        case P::minus:
            next = c == '0' ? P::zero : isDigit(c) ? P::integer : P::minus;
            taken = isDigit(c);
            break;
        case P::zero:
        case P::integer:
            if (isDigit(c) && numberPart_ == P::integer) break;
            // A digit after a leading zero is not taken: "01" ends the number 0, and the '1' then
            // fails as the start of the next token.
            next = c == '.' ? P::dot : (c == 'e' || c == 'E') ? P::exponent : numberPart_;
            taken = next != numberPart_;
            break;
        case P::dot:
            next = P::fraction;
            taken = isDigit(c);
            break;
        case P::fraction:
            if (isDigit(c)) break;
            next = P::exponent;
            taken = c == 'e' || c == 'E';
            break;
        case P::exponent:
            next = (c == '+' || c == '-') ? P::exponentSign : P::exponentDigits;
            taken = next == P::exponentSign || isDigit(c);
            break;
        case P::exponentSign:
            next = P::exponentDigits;
            taken = isDigit(c);
            break;
        case P::exponentDigits:
            taken = isDigit(c);
            break;
    }
    if (taken) {
        number_.push_back(static_cast<char>(c));
        numberPart_ = next;
        return;
    }
    if (!endNumber()) return;
    // The mode has to leave number before c is read again, so that step treats the ',' of "12," as
    // a token of its own.
    completeValue();
    step(c);
}

// Whether the number read so far is complete, within the range of a double and taken.
bool JsonReader::endNumber() {
    using P = NumberPart;
    // The parts at which a number may stop; "-", "1.", "1e" and "1e+" are refused.
    const bool whole = numberPart_ == P::zero || numberPart_ == P::integer || numberPart_ == P::fraction ||
                       numberPart_ == P::exponentDigits;
    // Like the library, refuses what overflows a double.
    const double value = whole ? toDouble(number_) : 0;
    // The handler is not called for a bad number. "1e400" becomes infinite and fails, while
    // "1e-400" underflows to a finite value and passes.
    const bool taken = whole && std::isfinite(value) && handler_.number(number_, value);
    number_.clear();
    if (!taken) fail();
    return taken;
}

}  // namespace velquin
