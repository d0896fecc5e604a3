#pragma once
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/channels.hpp"
#include "core/json.hpp"

namespace velquin::wire {

// Typed messages over the JSON channels: a message is a struct that names its channel (`Channel`,
// a type with a `name`), its method (`name`), what it is answered with (`Answer`) and its keys
// (`fields()`). The JSON form is made and read here, once, on each side of the boundary.

// One key of a message and the member that holds it.
template <class Owner, class Value>
struct Field {
    std::string_view key;
    Value Owner::*member;
};
template <class Owner, class Value>
constexpr Field<Owner, Value> field(std::string_view key, Value Owner::*member) {
    return {key, member};
}

// The answer of a message answered with nothing but "done" (null on the wire).
struct Nothing {};

// A message that is one JSON value as it stands (a page's event, an argument list).
template <class T>
concept WholeValue = requires(T t) {
    { T::whole } -> std::convertible_to<bool>;
    { t.value } -> std::convertible_to<Json>;
};
template <class T>
concept HasFields = requires {
    T::fields();
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// The JSON form of a message, an answer or one of their members. Given an rvalue, it moves what
// it can (a page's large argument list is not copied on its way).
template <class V>
Json toWire(V&& value) {
    using T = std::remove_cvref_t<V>;
    constexpr bool moving = !std::is_lvalue_reference_v<V>;
    if constexpr (std::is_same_v<T, Json>) {
        return std::forward<V>(value);
    } else if constexpr (std::is_same_v<T, Nothing>) {
        return nullptr;
    } else if constexpr (IsOptional<T>::value) {
        if (!value) return Json();
        if constexpr (moving)
            return toWire(std::move(*value));
        else
            return toWire(*value);
    } else if constexpr (IsVector<T>::value) {
        Json out = Json::array();
        for (auto& item : value) {
            if constexpr (moving)
                out.push_back(toWire(std::move(item)));
            else
                out.push_back(toWire(item));
        }
        return out;
    } else if constexpr (WholeValue<T>) {
        if constexpr (moving)
            return std::move(value.value);
        else
            return value.value;
    } else if constexpr (HasFields<T>) {
        Json out = Json::object();
        const auto put = [&](const auto& f) {
            if constexpr (moving)
                out[std::string(f.key)] = toWire(std::move(value.*(f.member)));
            else
                out[std::string(f.key)] = toWire(value.*(f.member));
        };
        std::apply([&](const auto&... f) { (put(f), ...); }, T::fields());
        (void)put;
        return out;
    } else {
        return Json(std::forward<V>(value));  // text, truth values, numbers
    }
}

// Reads `wire` into `out`: false when it is not of the member's type (`out` is then unspecified).
// A key that is missing keeps the member's default; null is "none" for an optional member. Given
// an rvalue, JSON values are moved into their members (a page's large argument list or a
// decrypted segment is not copied on its way).
template <class W, class T>
bool fromWire(W&& wire, T& out) {
    constexpr bool moving = !std::is_lvalue_reference_v<W>;
    const auto pass = [](auto& item) -> decltype(auto) {
        if constexpr (moving)
            return std::move(item);
        else
            return static_cast<const Json&>(item);
    };
    if constexpr (std::is_same_v<T, Json>) {
        out = std::forward<W>(wire);
        return true;
    } else if constexpr (std::is_same_v<T, Nothing>) {
        return true;
    } else if constexpr (IsOptional<T>::value) {
        if (wire.is_null()) {
            out.reset();
            return true;
        }
        typename T::value_type value{};
        if (!fromWire(std::forward<W>(wire), value)) return false;
        out = std::move(value);
        return true;
    } else if constexpr (IsVector<T>::value) {
        if (!wire.is_array()) return false;
        out.clear();
        for (auto& item : wire) {
            typename T::value_type value{};
            if (!fromWire(pass(item), value)) return false;
            out.push_back(std::move(value));
        }
        return true;
    } else if constexpr (WholeValue<T>) {
        out.value = std::forward<W>(wire);
        return true;
    } else if constexpr (HasFields<T>) {
        if (!wire.is_object()) return wire.is_null() && std::tuple_size_v<decltype(T::fields())> == 0;
        return std::apply(
            [&](const auto&... f) {
                [[maybe_unused]] const auto read = [&](const auto& one) {
                    const auto it = wire.find(std::string(one.key));
                    return it == wire.end() || fromWire(pass(*it), out.*(one.member));
                };
                return (true && ... && read(f));
            },
            T::fields());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!wire.is_string()) return false;
        if constexpr (moving)
            out = std::move(wire.template get_ref<std::string&>());
        else
            out = wire.template get<std::string>();
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!wire.is_boolean()) return false;
        out = wire.template get<bool>();
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!wire.is_number()) return false;
        out = wire.template get<T>();
        return true;
    } else if constexpr (std::is_unsigned_v<T>) {
        if (!wire.is_number_unsigned() || wire.template get<std::uint64_t>() > std::numeric_limits<T>::max())
            return false;
        out = static_cast<T>(wire.template get<std::uint64_t>());
        return true;
    } else {
        static_assert(std::is_same_v<T, std::int64_t>, "a message member of a type the wire does not carry");
        if (!wire.is_number_integer()) return false;
        out = wire.template get<std::int64_t>();
        return true;
    }
}

// What the other side answered, read once into the message's answer type.
struct CallFailure {
    bool notImplemented = false;  // no handler for the channel or the method on that side
    std::string text;
};
template <class Answer>
using Outcome = std::expected<Answer, CallFailure>;

template <class Answer>
Outcome<Answer> outcomeOf(MethodResult result) {
    switch (result.kind) {
        case MethodResult::Kind::notImplemented:
            return std::unexpected(CallFailure{true, {}});
        case MethodResult::Kind::error:
            return std::unexpected(CallFailure{false, std::move(result.error)});
        case MethodResult::Kind::success:
            break;
    }
    Answer answer{};
    if (!fromWire(std::move(result.value), answer))
        return std::unexpected(CallFailure{false, "Malformed answer"});
    return answer;
}

// Sends `message` on `to` and hands its answer, read, to `done` (may be empty) through `replyOn`.
// Any thread.
template <class Message>
void invoke(ChannelEndpoint& to, Message message, Poster replyOn,
            std::function<void(Outcome<typename Message::Answer>)> done = {}) {
    to.invoke(std::string(Message::Channel::name), std::string(Message::name), toWire(std::move(message)),
              std::move(replyOn), [done = std::move(done)](MethodResult result) {
                  if (done) done(outcomeOf<typename Message::Answer>(std::move(result)));
              });
}

// Answers one message: at most once, from any thread (as Reply).
template <class Answer>
class Respond {
  public:
    explicit Respond(Reply reply) : reply_(std::move(reply)) {}
    void operator()(Answer answer = {}) const { reply_(MethodResult::ok(toWire(std::move(answer)))); }
    void fail(std::string text) const { reply_(MethodResult::failure(std::move(text))); }
    void notImplemented() const { reply_(MethodResult::notImplemented()); }

  private:
    Reply reply_;
};

// The messages one side answers on one channel: one row per message, each a typed handler. A
// method without a row answers not-implemented; a message whose keys have the wrong types is
// refused before its handler runs.
template <class Channel>
class MessageTable {
  public:
    template <class Message>
    MessageTable& on(std::function<void(Message, Respond<typename Message::Answer>)> handler) {
        static_assert(std::is_same_v<typename Message::Channel, Channel>, "a message of another channel");
        rows_[std::string(Message::name)] = [handler = std::move(handler)](Json args, Reply reply) {
            Message message{};
            if (!fromWire(std::move(args), message))
                return reply(MethodResult::failure("Malformed " + std::string(Message::name)));
            handler(std::move(message), Respond<typename Message::Answer>(std::move(reply)));
        };
        return *this;
    }

    // Answers the channel's calls on `endpoint` from now on. That side's thread.
    void serve(ChannelEndpoint& endpoint) && {
        endpoint.setHandler(std::string(Channel::name),
                            [rows = std::move(rows_)](const std::string& method, Json args, Reply reply) {
                                const auto row = rows.find(method);
                                if (row == rows.end()) return reply(MethodResult::notImplemented());
                                row->second(std::move(args), std::move(reply));
                            });
    }

  private:
    std::map<std::string, std::function<void(Json, Reply)>, std::less<>> rows_;
};

}  // namespace velquin::wire
