#include "core/system_clock.hpp"

#include <boost/asio/steady_timer.hpp>

namespace velquin {
namespace {

class SteadyTimer final : public Timer {
  public:
    explicit SteadyTimer(boost::asio::any_io_executor executor) : timer_(std::move(executor)) {}

    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        timer_.expires_after(delay);
        // The generation tells a run that was replaced after its wait completed from the current one.
        const auto generation = ++generation_;
        timer_.async_wait([this, generation, fire = std::move(fire)](boost::system::error_code ec) {
            if (!ec && generation == generation_) fire();
        });
    }

    void cancel() override {
        ++generation_;
        timer_.cancel();
    }

  private:
    boost::asio::steady_timer timer_;
    unsigned long generation_ = 0;
};

}  // namespace

std::unique_ptr<Timer> SystemClock::makeTimer() {
    return std::make_unique<SteadyTimer>(executor_);
}

}  // namespace velquin
