#include "core/logic_loop.hpp"

#include <boost/asio/post.hpp>

namespace velquin {

LogicLoop::LogicLoop(std::function<void(std::exception_ptr)> onUncaught)
    : onUncaught_(std::move(onUncaught)) {}

LogicLoop::~LogicLoop() {
    stop();
}

void LogicLoop::start() {
    guard_.emplace(context_.get_executor());
    thread_ = std::thread([this] { run(); });
}

void LogicLoop::run() {
    for (;;) {
        try {
            context_.run();
            return;
        } catch (...) {
            // An escaped error ends only the handler that threw; the loop goes on.
            if (onUncaught_) onUncaught_(std::current_exception());
        }
    }
}

void LogicLoop::stop() {
    if (stopped_) return;
    stopped_ = true;
    guard_.reset();
    if (thread_.joinable()) {
        // Work already queued (a last log flush, say) runs before the loop stops.
        asio::post(context_, [this] { context_.stop(); });
        thread_.join();
    }
    open_.end();
    workers_.join();
}

void LogicLoop::post(std::function<void()> work) {
    if (auto context = openToken_.lock()) asio::post(*context, std::move(work));
}

Poster LogicLoop::poster() const {
    return [open = openToken_](std::function<void()> work) {
        if (auto context = open.lock()) asio::post(*context, std::move(work));
    };
}

}  // namespace velquin
