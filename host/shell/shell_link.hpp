#pragma once
#include "host/glib/library_link.hpp"

namespace velquin::host {

// The shell's way to the library.
using ShellLink = LibraryLink;

}  // namespace velquin::host
