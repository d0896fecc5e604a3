/*
 * Passes URLs to the desktop through GIO, either with an asynchronous call whose result comes back
 * through the GLib main loop or with one that blocks the caller. The channel handler picks the
 * path from the style fixed at registration. Both paths reduce the outcome to one boolean reply,
 * and the reason for a failed launch is not sent.
 */
#include "host/platform/url_launcher.hpp"

#include <memory>
#include <string>

#include "device/url_launch.hpp"
#include "host/glib/gobject_ref.hpp"

namespace velquin::host {

namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace

void launchDefaultHandler(const std::string& uri, GAppLaunchContext* context,
                          std::function<void(bool launched, std::string failure)> done) {
    using Done = std::function<void(bool, std::string)>;
    // The C callback carries a single pointer, so `done` moves to the heap and the callback takes
    // it back into a unique_ptr, which frees it on success and failure alike.
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), context, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* raw = nullptr;
            const bool launched = g_app_info_launch_default_for_uri_finish(result, &raw) != FALSE;
            const ErrorPtr error(raw);
            if (*done) (*done)(launched, error ? error->message : "");
        },
        new Done(std::move(done)));
}

void registerUrlLauncherChannel(ChannelEndpoint& endpoint, LaunchStyle style,
                                std::function<GAppLaunchContext*()> launchContext) {
    wire::MessageTable<protocol::UrlLauncherChannel> table;
    table.on<protocol::LaunchUrl>([style, launchContext = std::move(launchContext)](
                                      protocol::LaunchUrl launch, wire::Respond<Json> reply) {
        const std::string& url = launch.url;
        if (url.empty()) return reply.fail("launchUrl needs {\"url\": text}");
        // The reference that launchContext() returns is taken over and dropped when the handler
        // returns, so the function must hand out one it does not need back.
        const auto context = GObjectRef<GAppLaunchContext>::adopt(launchContext ? launchContext() : nullptr);
        if (style == LaunchStyle::mainLoop) {
            // No handler for the scheme, or one that failed to start, is the launcher's "false".
            return launchDefaultHandler(
                url, context.get(),
                [reply = std::move(reply)](bool launched, std::string) { reply(launched); });
        }
        GError* raw = nullptr;
        const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context.get(), &raw) != FALSE;
        const ErrorPtr error(raw);
        reply(launched);
    });
    std::move(table).serve(endpoint);
}

}  // namespace velquin::host
