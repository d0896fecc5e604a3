#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/json.hpp"

namespace velquin {

// The answer to a method call on a channel. Values are copied across the boundary.
struct MethodResult {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    Json value;         // success
    std::string error;  // error: a message for the caller

    static MethodResult ok(Json value) { return {Kind::success, std::move(value), {}}; }
    static MethodResult failure(std::string message) { return {Kind::error, nullptr, std::move(message)}; }
    static MethodResult notImplemented() { return {}; }
};

// Runs work on one particular thread (the GTK main loop, the logic loop, ...). Any thread.
using Poster = std::function<void(std::function<void()>)>;

// Answers one call; may be called later and from any thread, at most once. A handler that
// drops it unanswered produces an error answer, so that no caller waits forever.
class Reply {
  public:
    Reply() = default;
    Reply(Poster replyOn, std::function<void(MethodResult)> deliver);
    void operator()(MethodResult result) const;
    explicit operator bool() const { return state_ != nullptr; }

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The arguments are the handler's own: it may move them on (a large message is never copied).
using MethodHandler = std::function<void(const std::string& method, Json args, Reply reply)>;

// One side of the host boundary: the named channels it answers, all run on its own thread.
class ChannelEndpoint {
  public:
    // `onThread` runs work on this side's thread; `onHandlerError` hears of exceptions that
    // escape a handler (the caller then gets an error answer).
    ChannelEndpoint(Poster onThread, std::function<void(const std::string&)> onHandlerError = {});

    // This side's thread.
    void setHandler(const std::string& channel, MethodHandler handler);
    void removeHandler(const std::string& channel);

    // Any thread. Runs the channel's handler on this side's thread; an unknown channel answers
    // not-implemented. `deliver` runs through `replyOn`.
    void invoke(std::string channel, std::string method, Json args, Poster replyOn,
                std::function<void(MethodResult)> deliver);

  private:
    void dispatch(const std::string& channel, const std::string& method, Json args, Reply reply);

    Poster onThread_;
    std::function<void(const std::string&)> onHandlerError_;
    std::map<std::string, MethodHandler, std::less<>> handlers_;
};

}  // namespace velquin
