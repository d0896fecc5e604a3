#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/channels.hpp"
#include "core/json.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

inline constexpr std::string_view linkOpenedEvent = "LINK_OPENED";
// Longer links are refused: no link in an email or on a page needs more.
inline constexpr std::size_t linkLimit = 32 * 1024;

// Links into the portal that the desktop opened the client with (<scheme>://..., from a
// browser, xdg-open or the command line), for the page. A link is data: checked (the build's
// scheme, at most linkLimit bytes, UTF-8 without control characters) and handed to the page
// as a LINK_OPENED event, never loaded or run by the client; it reaches only the portal's
// documents, as every page event does. Until a page has said it takes links, the latest one
// is kept (an older kept one is dropped, logged) and handed over when one does. Log lines
// quote a link without its query values. Logic thread only.
class LinkInbox {
  public:
    using EventSink = std::function<void(const Json& event)>;

    // Takes the host's links on `library` (whose handlers run on the logic thread).
    void attach(ChannelEndpoint& library);
    void receive(const std::string& url);
    // Links go to `sink` from now on (the newest page that asked wins; `page` expires with
    // it), starting with the one kept. False when this page had asked already.
    bool listen(std::weak_ptr<const void> page, EventSink sink);

    static Json eventOf(const std::string& url);

  private:
    bool listening() const { return sink_ && !page_.expired(); }

    ComponentLogger log_{logName::links};
    std::weak_ptr<const void> page_;
    EventSink sink_;
    std::optional<std::string> kept_;
};

}  // namespace velquin
