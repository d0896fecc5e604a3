/*
 * Remembers the handle of a granted hold, so repeated calls return at once and a failed release
 * can be tried again.
 */
#include "host/platform/wakelock.hpp"

namespace velquin::host {

bool Wakelock::enable() {
    if (handle_) return true;
    handle_ = inhibitor_.inhibit();
    return handle_.has_value();
}

bool Wakelock::disable() {
    if (!handle_) return true;
    if (!inhibitor_.release(*handle_)) return false;
    handle_.reset();
    return true;
}

}  // namespace velquin::host
