#include "core/system_clock.hpp"

#include <boost/asio/steady_timer.hpp>
#include <memory>

namespace velquin {
namespace {

class SteadyTimer final : public Timer {
  public:
    explicit SteadyTimer(boost::asio::any_io_executor executor) : timer_(std::move(executor)) {}
    // A wait that completed just before may still be queued: its run must find it replaced.
    ~SteadyTimer() override { ++*generation_; }

    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        timer_.expires_after(delay);
        // The generation tells a run that was replaced after its wait completed from the current one.
        // Shared with the handler, which may run after the timer is gone (its owner dropped it
        // between the wait's completion and the handler's turn).
        const auto generation = ++*generation_;
        timer_.async_wait(
            [current = generation_, generation, fire = std::move(fire)](boost::system::error_code ec) {
                if (!ec && generation == *current) fire();
            });
    }

    void cancel() override {
        ++*generation_;
        timer_.cancel();
    }

  private:
    boost::asio::steady_timer timer_;
    std::shared_ptr<unsigned long> generation_ = std::make_shared<unsigned long>(0);
};

}  // namespace

std::unique_ptr<Timer> SystemClock::makeTimer() {
    return std::make_unique<SteadyTimer>(executor_);
}

}  // namespace velquin
