/*
 * Carries method calls to named handlers on the endpoint's thread and their answers back through
 * the caller's poster. invoke() wraps the delivery in a Reply and posts dispatch(), which finds
 * the handler. Copies of a Reply share one State, which lets a single answer through.
 */
#include "core/channels.hpp"

#include <atomic>
#include <exception>

namespace velquin {

struct Reply::State {
    Poster replyOn;
    std::function<void(MethodResult)> deliver;
    std::atomic<bool> answered = false;

    void answer(MethodResult result) {
        // The atomic exchange picks one winner among racing threads; a second pass would use the
        // moved-out deliver.
        if (answered.exchange(true)) return;
        replyOn([deliver = std::move(deliver), result = std::move(result)]() mutable {
            deliver(std::move(result));
        });
    }
    // Runs when the last Reply copy goes, also if the posted work is discarded unrun; after an
    // earlier answer it does nothing.
    ~State() { answer(MethodResult::failure("The handler ended without an answer")); }
};

Reply::Reply(Poster replyOn, std::function<void(MethodResult)> deliver) : state_(std::make_shared<State>()) {
    state_->replyOn = std::move(replyOn);
    state_->deliver = std::move(deliver);
}

void Reply::operator()(MethodResult result) const {
    if (state_) state_->answer(std::move(result));
}

ChannelEndpoint::ChannelEndpoint(Poster onThread, std::function<void(const std::string&)> onHandlerError)
    : onThread_(std::move(onThread)), onHandlerError_(std::move(onHandlerError)) {}

void ChannelEndpoint::setHandler(const std::string& channel, MethodHandler handler) {
    handlers_[channel] = std::move(handler);
}

void ChannelEndpoint::removeHandler(const std::string& channel) {
    handlers_.erase(channel);
}

void ChannelEndpoint::invoke(std::string channel, std::string method, Json args, Poster replyOn,
                             std::function<void(MethodResult)> deliver) {
    Reply reply(std::move(replyOn), std::move(deliver));
    // The lookup waits for the endpoint's thread, so handlers_ needs no lock. The work holds a
    // bare this, so the endpoint must outlive it.
    onThread_([this, channel = std::move(channel), method = std::move(method), args = std::move(args),
               reply = std::move(reply)]() mutable { dispatch(channel, method, std::move(args), reply); });
}

void ChannelEndpoint::dispatch(const std::string& channel, const std::string& method, Json args,
                               Reply reply) {
    const auto it = handlers_.find(channel);
    if (it == handlers_.end()) {
        reply(MethodResult::notImplemented());
        return;
    }
    try {
        // The handler gets a copy of reply, so the catch blocks can still answer; if it answered
        // before throwing, theirs is ignored.
        it->second(method, std::move(args), reply);
    } catch (const std::exception& e) {
        if (onHandlerError_) onHandlerError_(e.what());
        reply(MethodResult::failure(e.what()));
    } catch (...) {
        if (onHandlerError_) onHandlerError_("unknown error");
        reply(MethodResult::failure("unknown error"));
    }
}

}  // namespace velquin
