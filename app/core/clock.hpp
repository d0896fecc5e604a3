#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace velquin {

// A one-shot timer owned by whoever started it; destroying it cancels it.
// Logic thread only.
class Timer {
  public:
    virtual ~Timer() = default;
    // Replaces any run still pending.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

// The source of wall-clock time and timers for everything time-driven, so that tests can
// move time by hand instead of sleeping. Logic thread only.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    virtual std::unique_ptr<Timer> makeTimer() = 0;
};

}  // namespace velquin
