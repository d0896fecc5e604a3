#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>

#include "core/clock.hpp"

namespace velquin {

// Waits on the clock's time, so that tests can move it. Throws boost::system::system_error
// (operation_aborted) when the awaiting task is cancelled. Logic thread only.
boost::asio::awaitable<void> sleepFor(Clock& clock, std::chrono::milliseconds delay);

}  // namespace velquin
