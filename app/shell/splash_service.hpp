#pragma once
#include "core/observable.hpp"

namespace velquin {

// Whether the splash may show its logo before its own minimum time has passed: set once the
// start-up has got far enough for the window to have something to say. Logic thread only.
class SplashService {
  public:
    Observable<bool>& visible() { return visible_; }
    void start() { visible_.set(true); }

  private:
    Observable<bool> visible_{false};
};

}  // namespace velquin
