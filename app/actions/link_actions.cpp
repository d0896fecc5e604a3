#include "actions/detail/action_row.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "notifications/link_inbox.hpp"

namespace velquin::actions {

namespace {

// The page takes links from now on: the one kept for it first, then each as it is opened.
// Once per page: a page that loads again asks again.
Answer startLinkListener(const ActionServices& services, const ActionCall& call) {
    const BridgeDispatcher& dispatcher = call.dispatcher;
    const bool started = services.links->listen(dispatcher.pageIdentity(), dispatcher.laterDelivery());
    Json result = successResult();
    if (!started) result["alreadyStarted"] = true;
    co_return result;
}

}  // namespace

std::span<const ActionRow> linkRows() {
    static constexpr ActionRow rows[] = {
        {"START_LINK_LISTENER", ActionInput::none, startLinkListener, Failures::answer},
    };
    return rows;
}

}  // namespace velquin::actions
