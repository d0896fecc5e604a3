#include "shell/media_session.hpp"

#include <array>
#include <cmath>

namespace velquin {

namespace {

constexpr std::array knownActions = {"play",          "pause",  "stop",  "nexttrack",
                                     "previoustrack", "seekto", "seekby"};

bool known(const std::string& action) {
    for (const char* name : knownActions)
        if (action == name) return true;
    return false;
}

// JSON text that is also safe inside a script: every character outside ASCII escaped, so that
// U+2028 and U+2029 never end a line of the script.
std::string scriptText(const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

void MediaSessionRelay::attach(ChannelEndpoint& library) {
    wire::MessageTable<protocol::MediaControlChannel> table;
    table.on<protocol::MediaControl>([this](protocol::MediaControl pressed, auto done) {
        done();
        control(pressed);
    });
    std::move(table).serve(library);
}

void MediaSessionRelay::changed(protocol::MediaSessionChanged changed, bool portal) {
    if (!portal || !changed.top) return;
    // A document that never had a session says so as it starts: nothing to clear then.
    if (!changed.state.active && origin_.empty()) return;
    origin_ = changed.state.active ? changed.origin : std::string();
    host_.tell(protocol::ShowMediaSession{std::move(changed.state)});
}

void MediaSessionRelay::clear() {
    if (origin_.empty()) return;
    origin_.clear();
    host_.tell(protocol::ShowMediaSession{});
}

void MediaSessionRelay::control(const protocol::MediaControl& control) {
    if (origin_.empty() || !known(control.action) || !std::isfinite(control.time) ||
        !std::isfinite(control.offset))
        return;
    runScript_(mediaControlScript(control, origin_));
}

std::string mediaControlScript(const protocol::MediaControl& control, const std::string& origin) {
    const Json detail = {{"action", control.action}, {"time", control.time}, {"offset", control.offset}};
    return "(() => { if (location.origin !== " + scriptText(origin) +
           ") return; window.dispatchEvent(new CustomEvent('__appmedia_action', { detail: " +
           scriptText(detail.dump()) + " })); })();";
}

}  // namespace velquin
