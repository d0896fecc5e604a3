#pragma once

namespace velquin::host {

// The steps of a start, as debug lines of the "StartTimeline" domain
// (G_MESSAGES_DEBUG=StartTimeline): milliseconds since the process began and since the previous
// step. The time before the library's first log line (the toolkit's start, the instance's
// registration, the window) shows nowhere else. Costs a clock read when the domain is off.
void markStart(const char* step);

}  // namespace velquin::host
