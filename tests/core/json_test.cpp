/*
 * Checks three piecewise ways of handling JSON against handling it whole: parseJson on a character
 * source against parseJson on a string, dumpJson against dump(), and JsonKeyScanner against
 * Json::parse. One table of tricky texts feeds both the parser test and the scanner test, so the
 * two readers are held to the same edges of acceptance. Expected results are mostly computed from
 * the whole-text call, so a text added to the table needs no answer written beside it.
 */
#include "core/json_key_scanner.hpp"
#include "core/json_stream.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velquin {
namespace {

// A text handed to the parser a character at a time, as a stream's line is.
struct TextSource : JsonCharSource {
    explicit TextSource(std::string text) : text(std::move(text)) {}
    int next() override {
        if (at == text.size()) return std::char_traits<char>::eof();
        // The cast keeps bytes above 0x7f positive where char is signed. Without it the byte 0xff
        // would become -1 and be taken for the end of the text.
        return static_cast<unsigned char>(text[at++]);
    }
    std::string text;
    std::size_t at = 0;
};

// The depth is the number of arrays open at the innermost point: nested(2) is "[[]]".
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Texts at the edges of what the parser accepts, and of what a reader in pieces may get wrong.
const std::vector<std::string>& trickyTexts() {
    using namespace std::string_literals;
    // Built once and shared by reference. The s suffix on the texts with a NUL matters: a plain
    // literal converted to std::string would be cut at its first NUL, and the bytes after it would
    // not be tested.
    static const std::vector<std::string> texts = {
        R"({"createdAt":"2026-01-01T00:00:00.000Z","data":"x"})",
        R"({"data":{"createdAt":"inner"},"createdAt":"outer","list":[{"createdAt":"deep"}]})",
        R"({"data":{"createdAt":"inner"}})", R"({"createdAt":"a","createdAt":"b"})",
        R"({"createdAt":"a","createdAt":1})", R"({"createdAt":"a","createdAt":{"createdAt":"c"}})",
        R"({"createdAt":null})", R"({"created\u0041t":"\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t\u0000x"})",
        R"({"createdAtX":"no","createdA":"no","CreatedAt":"no"})",
        "{\"" + std::string(1000, 'k') + "\":\"v\",\"createdAt\":\"after a long key\"}",
        "{\"createdAt\":\"c\",\"data\":\"" + std::string(200'000, 'q') + "\"}",
        R"([{"createdAt":"in a list"}])", R"("createdAt")",
        "  {\"createdAt\" : \"spaced\" ,\"n\":[ ]}\t\r\n ",
        // a byte order mark only first; a NUL byte ends the text as it ends a C string
        "\xEF\xBB\xBF{\"createdAt\":\"bom\"}", "\xEF\xBB{}", " \xEF\xBB\xBF{}",
        "{\"createdAt\":\"x\"}\0junk"s, "{\"a\":\0}"s, "\0"s, "\"a\0\""s,
        // numbers, also those that overflow a double
        R"({"a":1e400})", R"([-1e400])", R"([1e-400])", R"([18446744073709551616])",
        "[1" + std::string(400, '0') + "]", "[-0,0.5,1E+2,1e-2,-12.5e3]", "-", "-0", "01", "-01", "1.",
        "1.5e", "1e+", ".5", "+1", "0.0e0", "2", "[1x]", "[1true]", "[0 1]",
        // literals and structure
        "true", "tru", "truex", "nul", "null ", "[true,false,null]", "falsee", "{}", "[]", "{,}", "[1,]",
        R"({"a":1,})", R"({"a"})", R"({"a":})", "{1:2}", "[1 2]", R"({"a":1}})", "[[]", "]", "", "   ",
        R"({"a":[{"b":[]}],"c":{"d":{}}})", R"({"a":1 "b":2})", R"(["a":1])", R"({"a";1})",
        // texts: control characters, escapes, surrogates, UTF-8
        "\"\x01\"", "\"\x7f\"", R"("\x")", R"("\u12G4")", R"("\ud800")", R"("\ud800\u0041")", R"("\udc00")",
        R"("\ud800x")", R"("\uDBFF\uDFFF")", "\"\xff\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "\"\xe2\x82\xac\"", "\"é€😀\"", "[\"\xc3\"]",
        "{\"a\":1}\xc3\xa9", "\"unterminated"};
    return texts;
}

TEST(Json, ReadingAStreamGivesWhatReadingTheTextGives) {
    const std::string big(200'000, 'q');
    // The number list straddles the limits of 64-bit integers. 18446744073709551615 is the largest
    // unsigned value, so the next one, ending in 616, can only be held as a floating-point number;
    // the same goes for -9223372036854775809, one below the smallest signed value.
    const std::string texts[] = {
        R"({"a":[1,2.5,-3,true,null,"x\u00e9\n"],"b":{"c":{}},"a":"dup"})",
        "  \"" + big + "\"  ",
        R"({"id":1,"args":[{"action":"SAVE","payload":"é€😀"}]})",
        nested(512),
        nested(513),
        R"({"a":1} trailing)",
        R"({"a":)",
        "",
        "   ",
        "\"\xff\"",
        "[9223372036854775807,-9223372036854775808,-9223372036854775809,18446744073709551615,"
        "18446744073709551616,1.0,-0,-0.0,1e-400,0.1,1E2]",
    };
    std::vector<std::string> all(std::begin(texts), std::end(texts));
    all.insert(all.end(), trickyTexts().begin(), trickyTexts().end());
    for (const std::string& text : all) {
        const auto whole = parseJson(std::string_view(text));
        TextSource source(text);
        const auto streamed = parseJson(source);
        // An assertion, because the branches below dereference both results on the strength of one
        // check.
        ASSERT_EQ(whole.has_value(), streamed.has_value()) << text.substr(0, 40);
        if (whole) {
            EXPECT_EQ(*whole, *streamed);
            // Comparing dumps is stricter than the equality above: Json treats the integer 1 and
            // the float 1.0 as equal, while their dumps differ. This catches a number stored with
            // the wrong type.
            EXPECT_EQ(streamed->dump(), Json::parse(text).dump()) << "as the library's own parser builds it";
        } else {
            EXPECT_EQ(whole.error().kind, streamed.error().kind) << text.substr(0, 40);
        }
    }
    // The loop above compares error kinds only, so the message for excessive depth is checked
    // here.
    TextSource deep(nested(513));
    EXPECT_EQ(parseJson(deep).error().text, jsonTooDeepError);
}

TEST(Json, DumpInPiecesIsTheWholeDump) {
    Json value = Json::object();
    // The quote, backslash, newline and two-byte character sit behind 300,000 plain characters, so
    // escaping is also exercised late in a long string.
    value["text"] = std::string(300'000, 'x') + "\"\\\n\u00e9";
    value["list"] = Json::array({1, -2, 3.25, true, nullptr, Json::object()});
    // value["many"] starts as null, and the first push_back turns it into an array.
    for (int i = 0; i < 5000; ++i) value["many"].push_back("item " + std::to_string(i));
    std::string pieces;
    std::size_t largest = 0, count = 0;
    dumpJson(value, [&](std::string_view piece) {
        pieces += piece;
        largest = std::max(largest, piece.size());
        ++count;
    });
    EXPECT_EQ(pieces, value.dump());
    // Follows from the size limit below: more than 300,000 bytes in pieces of at most 66,560 need
    // at least five.
    EXPECT_GT(count, 4u);
    EXPECT_LE(largest, 64u * 1024u + 1024u);

    // A lone 0xff is not UTF-8. The piecewise dump has to throw for it, as dump() does by default.
    Json notText = Json::object();
    notText["bad"] = std::string("\xff");
    EXPECT_THROW(dumpJson(notText, [](std::string_view) {}), Json::exception);
}

// What the scanner answers for a text, in the form Json::parse's result is compared in.
std::optional<JsonKeyScanner::Found> scan(std::string_view text, std::size_t piece, std::size_t first) {
    JsonKeyScanner scanner("createdAt");
    scanner.feed(text.substr(0, first));
    // The first feed takes `first` bytes, possibly none, and the rest follows in steps of `piece`,
    // the last one clamped by substr. A text of 10 bytes with piece 10 and first 3 is fed as 3 and
    // then 7 bytes.
    for (std::size_t at = first; at < text.size(); at += piece) scanner.feed(text.substr(at, piece));
    auto found = scanner.finish();
    return found ? std::optional(*found) : std::nullopt;
}

TEST(Json, ScanningForAKeyAcceptsWhatTheParserAcceptsAndFindsWhatItFinds) {
    for (const std::string& text : trickyTexts()) {
        // With exceptions turned off, a malformed text yields a discarded value instead of a
        // throw.
        const Json parsed = Json::parse(text, nullptr, false);
        std::optional<JsonKeyScanner::Found> expected;
        if (!parsed.is_discarded()) {
            // Number types are folded into number_float, the one type the scanner is expected to
            // report for a number, be it 2 or 0.0e0.
            expected =
                JsonKeyScanner::Found{parsed.is_number() ? Json::value_t::number_float : parsed.type(), {}};
            // find() returns end() on a value that is not an object, so calling it before the
            // is_object() check is harmless. It looks at the top level only, and for a repeated
            // key the parser keeps the last value: "a" then "b" expects "b", while "a" then 1
            // expects no text.
            if (const auto it = parsed.find("createdAt");
                parsed.is_object() && it != parsed.end() && it->is_string())
                expected->text = it->get<std::string>();
        }
        // Whole, a byte at a time, and cut in two at every place.
        std::vector<std::pair<std::size_t, std::size_t>> cuts = {{text.size() + 1, 0}, {1, 0}};
        // Cutting at every place scans the whole text once per byte, which the 200,000 character
        // text would make far too slow. Long texts still get the whole and byte-by-byte runs.
        if (text.size() < 300)
            for (std::size_t first = 1; first < text.size(); ++first) cuts.emplace_back(text.size(), first);
        for (const auto& [piece, first] : cuts) {
            const auto found = scan(text, piece, first);
            const std::string what = text.substr(0, 60) + " (pieces of " + std::to_string(piece) + " after " +
                                     std::to_string(first) + ")";
            ASSERT_EQ(found.has_value(), expected.has_value()) << what;
            if (!found) continue;
            EXPECT_EQ(found->type, expected->type) << what;
            EXPECT_EQ(found->text, expected->text) << what;
        }
    }
}

}  // namespace
}  // namespace velquin
