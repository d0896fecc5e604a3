#pragma once
#include <algorithm>
#include <string>

namespace velquin::host {

// A page's address as the host's log lines quote it: without its query and fragment, which may
// carry a page's tokens or order data, and without the user information before its host (a
// name and password, as the library's redaction drops them); where it points is what a reader
// of the log needs.
inline std::string loggedAddress(const char* uri) {
    std::string shown = uri != nullptr ? uri : "";
    if (const auto query = shown.find_first_of("?#"); query != std::string::npos) shown.resize(query);
    if (const auto scheme = shown.find("://"); scheme != std::string::npos) {
        const auto hostStart = scheme + 3;
        const auto authorityEnd = std::min(shown.find('/', hostStart), shown.size());
        if (const auto at = shown.rfind('@', authorityEnd); at != std::string::npos && at >= hostStart)
            shown.erase(hostStart, at + 1 - hostStart);
    }
    return shown;
}

}  // namespace velquin::host
