#include "core/json_stream.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velquin {
namespace {

// A text handed to the parser a character at a time, as a stream's line is.
struct TextSource : JsonCharSource {
    explicit TextSource(std::string text) : text(std::move(text)) {}
    int next() override {
        if (at == text.size()) return std::char_traits<char>::eof();
        return static_cast<unsigned char>(text[at++]);
    }
    std::string text;
    std::size_t at = 0;
};

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(Json, ReadingAStreamGivesWhatReadingTheTextGives) {
    const std::string big(200'000, 'q');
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
    };
    for (const std::string& text : texts) {
        const auto whole = parseJson(std::string_view(text));
        TextSource source(text);
        const auto streamed = parseJson(source);
        ASSERT_EQ(whole.has_value(), streamed.has_value()) << text.substr(0, 40);
        if (whole) {
            EXPECT_EQ(*whole, *streamed);
            EXPECT_EQ(whole->dump(), Json::parse(text).dump()) << "as the library's own parser builds it";
        } else {
            EXPECT_EQ(whole.error().kind, streamed.error().kind) << text.substr(0, 40);
        }
    }
    TextSource deep(nested(513));
    EXPECT_EQ(parseJson(deep).error().text, jsonTooDeepError);
}

TEST(Json, DumpInPiecesIsTheWholeDump) {
    Json value = Json::object();
    value["text"] = std::string(300'000, 'x') + "\"\\\n\u00e9";
    value["list"] = Json::array({1, -2, 3.25, true, nullptr, Json::object()});
    for (int i = 0; i < 5000; ++i) value["many"].push_back("item " + std::to_string(i));
    std::string pieces;
    std::size_t largest = 0, count = 0;
    dumpJson(value, [&](std::string_view piece) {
        pieces += piece;
        largest = std::max(largest, piece.size());
        ++count;
    });
    EXPECT_EQ(pieces, value.dump());
    EXPECT_GT(count, 4u);
    EXPECT_LE(largest, 64u * 1024u + 1024u);

    Json notText = Json::object();
    notText["bad"] = std::string("\xff");
    EXPECT_THROW(dumpJson(notText, [](std::string_view) {}), Json::exception);
}

}  // namespace
}  // namespace velquin
