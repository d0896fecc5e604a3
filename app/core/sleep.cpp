#include "core/sleep.hpp"

#include "core/first_completion.hpp"

namespace velquin {

boost::asio::awaitable<void> sleepFor(Clock& clock, std::chrono::milliseconds delay) {
    auto timer = clock.makeTimer();
    // The timer goes with this frame, which waits until the wait is over either way.
    co_await firstCompletion([&](Completion<void> wake) { timer->start(delay, std::move(wake)); },
                             [t = timer.get()] { t->cancel(); });
}

}  // namespace velquin
