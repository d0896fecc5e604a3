#pragma once
#include <functional>
#include <string_view>

namespace velquin::console {

// Prints a line to the console (standard error: standard output belongs to the headless
// protocol) and then hands it to the mirror, when one is installed. Any thread; the mirror
// itself is called on the printing thread.
void print(std::string_view text);

// Prints and mirrors only while a mirror is installed; false (nothing printed) otherwise. Any
// thread: the mirror cannot be removed between the check and the call.
bool printMirrored(std::string_view text);

// Prints without mirroring: for echoes of error reports, which reach the log by themselves.
void printRaw(std::string_view text);

// Installs the console mirror (nullptr removes it). Call before other threads print.
void setMirror(std::function<void(std::string_view)> mirror);

}  // namespace velquin::console
