#pragma once
#include <functional>
#include <string>

#include "core/channels.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"

namespace velquin {

// The desktop's media controls for the portal: what the portal's window document says it plays
// goes to the host's player ("media_player"), and the controls' presses ("media_control") go back
// to that document as a DOM event its page-world media-session script turns into the page's own
// action handlers. Frames, other sites' documents and the checkout never reach the controls.
// Logic thread only.
class MediaSessionRelay {
  public:
    // `runScript` runs a script in the window's document (the shell's web view).
    MediaSessionRelay(HostChannels& host, std::function<void(std::string)> runScript)
        : host_(host), runScript_(std::move(runScript)) {}

    // Answers the controls' presses on `library`.
    void attach(ChannelEndpoint& library);
    // A document's state; `portal`: the document is one of the portal's, as its isolated world
    // describes it.
    void changed(protocol::MediaSessionChanged changed, bool portal);
    // The document went without saying so (its web process ended, the web view was made again).
    void clear();
    void control(const protocol::MediaControl& control);

  private:
    HostChannels& host_;
    std::function<void(std::string)> runScript_;
    std::string origin_;  // the origin of the document the controls show; empty while none
};

// The script that hands `control` to the window's document when it still has `origin`: a DOM
// event whose detail is JSON text, as the bridge's own events are.
std::string mediaControlScript(const protocol::MediaControl& control, const std::string& origin);

}  // namespace velquin
