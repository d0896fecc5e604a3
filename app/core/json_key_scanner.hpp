#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_reader.hpp"

namespace velquin {

// Checks a JSON text handed over in pieces as Json::parse would, without building its value: of the
// text only the type of the value is kept and, for an object, the last text found under one of its
// own keys. For large stored texts of which one small part is wanted: only that text (and a number)
// is held while the text is read.
class JsonKeyScanner : private JsonReader::Handler {
  public:
    struct Found {
        Json::value_t type;               // every number counts as number_float
        std::optional<std::string> text;  // under the key, when the last value there is a text
    };

    explicit JsonKeyScanner(std::string key);
    void feed(std::string_view piece) { reader_.feed(piece); }
    // At the end of the text.
    std::expected<Found, JsonError> finish();

  private:
    std::size_t wantedBytes(bool isKey) override;
    bool startContainer(bool object) override;
    bool endContainer(bool object) override;
    bool key(std::string& text) override;
    bool string(std::string& text) override;
    bool number(const std::string&, double) override;
    bool literal(JsonReader::Literal value) override;
    void startValue(Json::value_t type);

    std::string key_;
    JsonReader reader_;
    std::size_t depth_ = 0;
    Json::value_t type_ = Json::value_t::discarded;
    bool keyMatched_ = false;  // the top-level key just read is the wanted one
    std::optional<std::string> found_;
};

}  // namespace velquin
