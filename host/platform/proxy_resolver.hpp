#pragma once
#include <gio/gio.h>

#include <thread>

#include "core/channels.hpp"
#include "host/glib/gobject_ref.hpp"

namespace velquin::host {

// Answers the library's proxy lookups (the proxy_resolver channel) with GLib's default proxy resolver,
// the one the web view's network stack uses: the desktop's proxy settings, an auto-configuration
// script, or the proxy environment variables, whichever GLib's resolver takes on this desktop.
// Lookups are asynchronous and run on one GLib main context; their answers go back by Reply.
class ProxyResolver {
  public:
    enum class Context {
        main,       // the default main context: the GTK host's main thread, which iterates it
        ownThread,  // a thread of its own that iterates a context of its own (the headless host)
    };

    explicit ProxyResolver(Context context);
    // Cancels the lookups in flight; each still answers (an error).
    ~ProxyResolver();
    ProxyResolver(const ProxyResolver&) = delete;
    ProxyResolver& operator=(const ProxyResolver&) = delete;

    // On the endpoint's thread. The resolver must outlive the endpoint's calls.
    void registerChannel(ChannelEndpoint& endpoint);

  private:
    GMainContext* context_;
    GMainLoop* loop_ = nullptr;  // ownThread only
    GObjectRef<GCancellable> cancellable_;
    std::thread thread_;
};

}  // namespace velquin::host
