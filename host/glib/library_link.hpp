#pragma once
#include <functional>
#include <utility>

#include "core/channels.hpp"
#include "core/host_protocol.hpp"
#include "host/glib/main_loop.hpp"

namespace velquin::host {

// A host part's way to the library: its reports as typed messages (core/host_protocol.hpp), each
// answer read once and handed back on the main thread. Main thread.
class LibraryLink {
  public:
    // `library` gives the library's endpoint, or nullptr while the library is not running.
    explicit LibraryLink(std::function<ChannelEndpoint*()> library) : library_(std::move(library)) {}

    template <class Message>
    void tell(Message message) const {
        ask(std::move(message), {});
    }
    template <class Message>
    void ask(Message message, std::function<void(wire::Outcome<typename Message::Answer>)> answer) const {
        ChannelEndpoint* library = library_ ? library_() : nullptr;
        if (library == nullptr) {
            if (answer) answer(std::unexpected(wire::CallFailure{false, "The client is not running"}));
            return;
        }
        wire::invoke(*library, std::move(message), postToMain, std::move(answer));
    }

  private:
    std::function<ChannelEndpoint*()> library_;
};

}  // namespace velquin::host
