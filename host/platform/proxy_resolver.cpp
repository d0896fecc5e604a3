#include "host/platform/proxy_resolver.hpp"

#include <memory>
#include <string>

#include "core/host_protocol.hpp"

namespace velquin::host {

namespace {

// One lookup, from the channel's call to GLib's answer. Owns a reference to the cancellable, so
// that it never reaches back to the resolver (a cancellable may be used from any thread).
struct Lookup {
    std::string url;
    wire::Respond<protocol::LookupProxy::Answer> reply;
    GObjectRef<GCancellable> cancellable;
};

void finish(GObject* resolver, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    g_autoptr(GError) error = nullptr;
    g_auto(GStrv) proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &error);
    if (proxies == nullptr) return lookup->reply.fail(error != nullptr ? error->message : "No proxy answer");
    protocol::LookupProxy::Answer answer;
    for (gchar** proxy = proxies; *proxy != nullptr; ++proxy) answer.emplace_back(*proxy);
    lookup->reply(answer);
}

// On the resolver's context, so that GLib's answer comes back there too.
gboolean start(gpointer data) {
    auto* lookup = static_cast<Lookup*>(data);
    g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), lookup->url.c_str(),
                                  lookup->cancellable.get(), &finish, lookup);
    return G_SOURCE_REMOVE;
}

// GLib's resolver for GNOME reads the desktop's proxy settings through GSettings, which ends the
// process when their schema is not installed (a trimmed system, an XDG_DATA_DIRS without the
// system's folders): there, GIO's next resolver takes over, which reads the environment, for
// this process and for the web engine's, which inherit its environment. Before any thread: it
// sets the variable GIO reads once it makes its resolver.
void avoidResolverWithoutSettings() {
    if (g_getenv("GIO_USE_PROXY_RESOLVER") != nullptr) return;  // someone chose
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    if (schemas != nullptr) {
        GSettingsSchema* proxySchema =
            g_settings_schema_source_lookup(schemas, "org.gnome.system.proxy", TRUE);
        if (proxySchema != nullptr) return g_settings_schema_unref(proxySchema);
    }
    // GIO registers the resolvers as it loads its modules, which any of its defaults does; the TLS
    // backend's needs no bus.
    g_tls_backend_get_default();
    GIOExtensionPoint* resolvers = g_io_extension_point_lookup(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
    if (resolvers == nullptr || g_io_extension_point_get_extension_by_name(resolvers, "gnome") == nullptr)
        return;
    const char* next =
        g_io_extension_point_get_extension_by_name(resolvers, "libproxy") != nullptr ? "libproxy" : "dummy";
    g_message(
        "The desktop's proxy settings are not installed (no GSettings schema org.gnome.system.proxy): "
        "the proxy lookups go without them (GIO's %s resolver)",
        next);
    g_setenv("GIO_USE_PROXY_RESOLVER", next, TRUE);
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

ProxyResolver::ProxyResolver(Context context)
    : cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {
    avoidResolverWithoutSettings();
    if (context == Context::main) {
        context_ = g_main_context_ref(g_main_context_default());
        return;
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
        // The default resolver is made here at the first lookup: what it watches (the desktop's
        // settings) reports its changes to this context.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

ProxyResolver::~ProxyResolver() {
    g_cancellable_cancel(cancellable_.get());
    if (thread_.joinable()) {
        g_main_context_invoke(context_, &quit, loop_);
        thread_.join();
        // The cancelled lookups' answers, queued behind the quit.
        g_main_context_push_thread_default(context_);
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_loop_unref(loop_);
    }
    g_main_context_unref(context_);
}

void ProxyResolver::registerChannel(ChannelEndpoint& endpoint) {
    wire::MessageTable<protocol::ProxyResolverChannel> table;
    table.on<protocol::LookupProxy>([this](protocol::LookupProxy asked, auto reply) {
        if (asked.url.empty()) return reply.fail("A proxy lookup needs a URL");
        auto* lookup = new Lookup{std::move(asked.url), std::move(reply), cancellable_};
        g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, &start, lookup, nullptr);
    });
    std::move(table).serve(endpoint);
}

}  // namespace velquin::host
