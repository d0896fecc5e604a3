#pragma once
#include <string>

namespace velquin {

// Why the log could not start or an archive of it could not be made; `text` is what the caller
// reports or shows.
struct LogError {
    enum class Kind {
        io,      // a directory or file of the log refused
        archive  // libzip could not write the archive
    };
    Kind kind;
    std::string text;
    bool operator==(const LogError&) const = default;
};

}  // namespace velquin
