#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bridge/payload.hpp"

// One decoder for every action's request: a struct names its keys once, with the type each must
// hold and the answer a missing one gets, and decodeRequest() fills it from the payload object.
//
//   struct DisposeStream {
//       std::optional<std::string> streamId;
//       static constexpr Check check = Check::strict;
//       static constexpr auto fields() {
//           return std::tuple{decode::text("streamId", &DisposeStream::streamId).required("Missing
//           streamId")};
//       }
//   };
//
// The keys are read in the order given. A value of the wrong type is a CallError (`check` says
// whether it rejects the call or fails the action); a required key that is absent (or empty, for
// requiredNonEmpty) answers the action's failure map with its text, not logged. Missing keys are
// answered after every key has been read, or where the list holds decode::answerMissing(), so that
// a request reads exactly as the page's protocol orders its checks.
//
// Optional members of the request struct:
//   static constexpr std::string_view notAnObject: the failure answered when the payload is
//     absent or not an object (otherwise absent is an empty object, another type a CallError).
//   static constexpr auto textPayload = &R::member: the payload is itself a text (absent is
//     empty), read into that member; the request has no fields().
namespace velquin::decode {

// A request, or the answer the call gets instead (a failure map or a CallError).
template <class R>
using Decoded = std::expected<R, CallResult>;

namespace detail {

template <class R, class T, class Read>
struct Field {
    const char* key;
    T R::*member;
    Read read;
    std::string_view missing{};  // empty: the key may be left out
    bool emptyIsMissing = false;

    constexpr Field required(std::string_view text) const {
        Field field = *this;
        field.missing = text;
        return field;
    }
    constexpr Field requiredNonEmpty(std::string_view text) const {
        Field field = required(text);
        field.emptyIsMissing = true;
        return field;
    }

    std::optional<CallResult> apply(R& request, const Json& payload, std::string_view action,
                                    Check check) const {
        auto value = read(payload, key, action, check);
        if (!value) return CallResult(std::unexpected(std::move(value.error())));
        request.*member = std::move(*value);
        return std::nullopt;
    }
    bool absent(const R& request) const {
        const T& value = request.*member;
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) return true;
            if constexpr (std::is_same_v<T, const std::string*>) return emptyIsMissing && value->empty();
            return false;
        } else if constexpr (requires { value.has_value(); }) {
            if (!value) return true;
            if constexpr (std::is_same_v<T, std::optional<std::string>>)
                return emptyIsMissing && value->empty();
            return false;
        } else {
            return false;  // a list: absent reads as empty
        }
    }
};

template <class Step>
concept RequiredKey = requires(Step step) {
    step.missing;
};

// The first required key that is absent, as the failure answer its text gives.
template <class R>
std::optional<CallResult> missingAnswer(const R& request) {
    std::optional<CallResult> answer;
    std::apply(
        [&](const auto&... step) {
            auto check = [&](const auto& s) {
                if constexpr (RequiredKey<std::decay_t<decltype(s)>>)
                    if (!s.missing.empty() && s.absent(request))
                        answer = CallResult(failureResult(s.missing));
                return !answer;
            };
            (check(step) && ...);
        },
        R::fields());
    return answer;
}

// A point in the list where the missing keys read so far are answered, then an optional check of
// the request (a failure text, or nullopt to go on).
template <class R>
struct AnswerMissing {
    std::optional<std::string> (*then)(const R&) = nullptr;
    std::optional<CallResult> apply(R& request, const Json&, std::string_view, Check) const {
        if (auto answer = missingAnswer(request)) return answer;
        if (then != nullptr)
            if (auto failure = then(request)) return CallResult(failureResult(*failure));
        return std::nullopt;
    }
};

}  // namespace detail

template <class R>
constexpr auto text(const char* key, std::optional<std::string> R::*member) {
    return detail::Field<R, std::optional<std::string>, decltype(&textOf)>{key, member, &textOf};
}
// A text read where it lies, without a copy (a file's worth of base64): null when absent.
template <class R>
constexpr auto textIn(const char* key, const std::string* R::*member) {
    return detail::Field<R, const std::string*, decltype(&velquin::textIn)>{key, member, &velquin::textIn};
}
template <class R>
constexpr auto flag(const char* key, std::optional<bool> R::*member) {
    return detail::Field<R, std::optional<bool>, decltype(&boolOf)>{key, member, &boolOf};
}
template <class R>
constexpr auto object(const char* key, std::optional<Json> R::*member) {
    return detail::Field<R, std::optional<Json>, decltype(&objectOf)>{key, member, &objectOf};
}
template <class R>
constexpr auto integer(const char* key, std::optional<std::int64_t> R::*member) {
    return detail::Field<R, std::optional<std::int64_t>, decltype(&integerOf)>{key, member, &integerOf};
}
// A number as the page wrote it (integer or not), for the action to convert.
template <class R>
constexpr auto number(const char* key, const Json* R::*member) {
    return detail::Field<R, const Json*, decltype(&numberIn)>{key, member, &numberIn};
}
template <class R>
constexpr auto texts(const char* key, std::vector<std::string> R::*member) {
    return detail::Field<R, std::vector<std::string>, decltype(&textListOf)>{key, member, &textListOf};
}
// Any JSON value as the page wrote it, read where it lies: null when absent.
template <class R>
constexpr auto value(const char* key, const Json* R::*member) {
    return detail::Field<R, const Json*, decltype(&valueIn)>{key, member, &valueIn};
}
// A key read by the action's own reader, for a value of its own shape:
// PayloadRead<T> read(const Json& object, const char* key, std::string_view action, Check check).
template <class R, class T, class Read>
constexpr auto field(const char* key, T R::*member, Read read) {
    return detail::Field<R, T, Read>{key, member, read};
}
// The whole payload object read by the action's own reader (given a null key), for requests
// whose keys are a list rather than members.
template <class R, class T, class Read>
constexpr auto wholePayload(T R::*member, Read read) {
    return detail::Field<R, T, Read>{nullptr, member, read};
}
template <class R>
constexpr auto answerMissing(std::optional<std::string> (*then)(const R&) = nullptr) {
    return detail::AnswerMissing<R>{then};
}

namespace detail {
template <class R>
Decoded<R> decodeObject(const ActionCall& call);
}  // namespace detail

// The request of a `message` or `raw` action from its payload.
template <class R>
Decoded<R> decodeRequest(const ActionCall& call) {
    if constexpr (requires { R::textPayload; }) {
        auto text = payloadText(call, call.action, R::check);
        if (!text) return failedResult(std::move(text.error()));
        R request{};
        request.*R::textPayload = std::move(*text);
        return request;
    } else {
        return detail::decodeObject<R>(call);
    }
}

namespace detail {
template <class R>
Decoded<R> decodeObject(const ActionCall& call) {
    static const Json empty = Json::object();
    const Json* payload = &empty;
    if constexpr (requires { R::notAnObject; }) {
        const Json* given = payloadOf(call);
        if (given == nullptr || !given->is_object())
            return std::unexpected(CallResult(failureResult(R::notAnObject)));
        payload = given;
    } else {
        auto object = payloadObject(call, call.action, R::check);
        if (!object) return failedResult(std::move(object.error()));
        payload = &object->get();
    }
    R request{};
    std::optional<CallResult> answer;
    std::apply(
        [&](const auto&... step) {
            ((answer = step.apply(request, *payload, call.action, R::check), !answer) && ...);
        },
        R::fields());
    if (!answer) answer = detail::missingAnswer(request);
    if (answer) return std::unexpected(std::move(*answer));
    return request;
}
}  // namespace detail

}  // namespace velquin::decode
