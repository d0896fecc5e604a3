#pragma once
#include <optional>

namespace velquin::host {

// The platform's way of keeping the display awake.
class DisplaySleepInhibitor {
  public:
    virtual ~DisplaySleepInhibitor() = default;
    // A handle for the hold, or nullopt when the platform refused.
    virtual std::optional<unsigned> inhibit() = 0;
    // true when the hold is gone afterwards.
    virtual bool release(unsigned handle) = 0;
};

// Holds at most one display-sleep inhibition however often it is asked. Host thread.
class Wakelock {
  public:
    explicit Wakelock(DisplaySleepInhibitor& inhibitor) : inhibitor_(inhibitor) {}

    // true when a hold exists afterwards.
    bool enable();
    // true when no hold exists afterwards.
    bool disable();
    bool held() const { return handle_.has_value(); }

  private:
    DisplaySleepInhibitor& inhibitor_;
    std::optional<unsigned> handle_;
};

}  // namespace velquin::host
