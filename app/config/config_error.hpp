#pragma once
#include <string>

namespace velquin {

// Why the cached configuration could not be read, an endpoint's answer not taken or an endpoint
// not given the app's parameters; `text` is what the log (and, when nothing else is left, the
// error screen) shows.
struct ConfigError {
    enum class Kind {
        storage,  // the cached copy or its ETag could not be read or stored
        answer,   // the endpoint's answer is not usable (several ETags)
        url       // the endpoint's URL could not be read
    };
    Kind kind;
    std::string text;
};

}  // namespace velquin
