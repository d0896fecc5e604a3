#pragma once

namespace velquin::host {

// Runs the library without a display, speaking JSON lines on standard input and output.
// Returns the process's exit status.
int runHeadless();

}  // namespace velquin::host
