#pragma once
#include <functional>

namespace velquin::host {

// Runs `work` on the GTK main thread: at once when called there, else on the loop's next turn.
void postToMain(std::function<void()> work);

// Runs `work` on a later turn of the main loop, also when called on it: for what must not run
// inside the signal that asks for it (a web view removed from its own handler). Main thread.
void runOnNextTurn(std::function<void()> work);

}  // namespace velquin::host
