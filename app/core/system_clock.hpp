#pragma once
#include <boost/asio/any_io_executor.hpp>

#include "core/clock.hpp"

namespace velquin {

// Real time, with timers on the given executor (the logic loop).
class SystemClock final : public Clock {
  public:
    explicit SystemClock(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::unique_ptr<Timer> makeTimer() override;

  private:
    boost::asio::any_io_executor executor_;
};

}  // namespace velquin
