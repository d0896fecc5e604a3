// Our JSON reader against the library's parser: for any bytes, the value built from a stream and
// the key scanner fed in two pieces must agree with Json::parse on whether the text is JSON, on
// the value, and on the top-level "createdAt" text. The first byte chooses where the text is cut.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/json_key_scanner.hpp"
#include "core/json_stream.hpp"

namespace {

using namespace velquin;

struct TextSource : JsonCharSource {
    explicit TextSource(std::string_view text) : text(text) {}
    int next() override {
        return at == text.size() ? std::char_traits<char>::eof() : static_cast<unsigned char>(text[at++]);
    }
    std::string_view text;
    std::size_t at = 0;
};

[[noreturn]] void disagree(const char* what, std::string_view text) {
    std::fprintf(stderr, "reader and parser disagree (%s) on %zu bytes\n", what, text.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);
    const Json expected = Json::parse(text, nullptr, false);

    JsonKeyScanner scanner("createdAt");
    scanner.feed(text.substr(0, cut));
    scanner.feed(text.substr(cut));
    const auto found = scanner.finish();
    TextSource source(text);
    const auto built = parseJson(source);
    // The stream's parse refuses deep nesting, which the library's parser alone does not.
    const bool tooDeep = !built && built.error().kind == JsonError::Kind::tooDeep;
    if (found.has_value() == expected.is_discarded()) disagree("scanner accepts", text);
    if (!tooDeep && built.has_value() == expected.is_discarded()) disagree("stream accepts", text);
    if (expected.is_discarded()) return 0;
    if (built && built->dump() != expected.dump()) disagree("value", text);
    std::optional<std::string> createdAt;
    if (const auto it = expected.find("createdAt");
        expected.is_object() && it != expected.end() && it->is_string())
        createdAt = it->get<std::string>();
    if (found->text != createdAt) disagree("createdAt", text);
    if (found->type != (expected.is_number() ? Json::value_t::number_float : expected.type()))
        disagree("type", text);
    return 0;
}
