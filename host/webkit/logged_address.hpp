#pragma once
#include <string>

namespace velquin::host {

// A page's address as the host's log lines quote it: without its query and fragment, which may
// carry a page's tokens or order data; where it points is what a reader of the log needs.
inline std::string loggedAddress(const char* uri) {
    std::string shown = uri != nullptr ? uri : "";
    if (const auto query = shown.find_first_of("?#"); query != std::string::npos) shown.resize(query);
    return shown;
}

}  // namespace velquin::host
