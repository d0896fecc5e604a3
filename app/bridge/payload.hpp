#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/action_registry.hpp"

namespace velquin {

// Reading a handler's payload. A value of the wrong JSON type is a CallError: `strict` reads
// reject the page's call; `lenient` ones fail the action, which answers its failure map.
enum class Check { strict, lenient };

template <class T>
using PayloadRead = std::expected<T, CallError>;

// The call's payload where it lies: in the parsed message, or in the request itself for actions
// that take it raw; null when absent.
const Json* payloadOf(const ActionCall& call);
// The payload as an object; absent counts as an empty object.
PayloadRead<std::reference_wrapper<const Json>> payloadObject(const ActionCall& call, std::string_view action,
                                                              Check check);
// The payload itself as a text; absent counts as empty.
PayloadRead<std::string> payloadText(const ActionCall& call, std::string_view action, Check check);

PayloadRead<std::optional<std::string>> textOf(const Json& object, const char* key, std::string_view action,
                                               Check check);
// textOf without a copy, for texts that may be large: null when absent.
PayloadRead<const std::string*> textIn(const Json& object, const char* key, std::string_view action,
                                       Check check);
// textOf for several keys, read in the order given.
template <std::size_t N>
PayloadRead<std::array<std::optional<std::string>, N>> textsOf(const Json& object,
                                                               const char* const (&keys)[N],
                                                               std::string_view action, Check check) {
    std::array<std::optional<std::string>, N> texts;
    for (std::size_t i = 0; i < N; ++i) {
        auto text = textOf(object, keys[i], action, check);
        if (!text) return std::unexpected(std::move(text.error()));
        texts[i] = std::move(*text);
    }
    return texts;
}

PayloadRead<std::optional<bool>> boolOf(const Json& object, const char* key, std::string_view action,
                                        Check check);
PayloadRead<std::optional<Json>> objectOf(const Json& object, const char* key, std::string_view action,
                                          Check check);
PayloadRead<std::optional<std::int64_t>> integerOf(const Json& object, const char* key,
                                                   std::string_view action, Check check);
// A number as the page wrote it, read where it lies: null when absent.
PayloadRead<const Json*> numberIn(const Json& object, const char* key, std::string_view action, Check check);
// Any value, read where it lies: null when absent.
PayloadRead<const Json*> valueIn(const Json& object, const char* key, std::string_view action, Check check);
// A list of texts; absent is empty.
PayloadRead<std::vector<std::string>> textListOf(const Json& object, const char* key, std::string_view action,
                                                 Check check);

// {"success": true} with further keys to be added.
Json successResult();

// The failure answer of a status-map action: logs "<action>: <failure>" under "Bridge" and
// answers {"success": false, "error": failure}.
Json loggedFailure(std::string_view action, std::string_view failure);

}  // namespace velquin
