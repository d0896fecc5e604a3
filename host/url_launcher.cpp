/*
 * Answers launchUrl calls by passing the address to the desktop's default handler and replying
 * whether the launch succeeded. The launch style decides whether the reply waits for onLaunched on
 * the main loop or follows a blocking call. Either way a failed launch is an ok reply holding
 * false; failure replies are for malformed arguments.
 */
#include "url_launcher.hpp"

#include <memory>
#include <string>

#include "device/url_launch.hpp"

namespace velquin::host {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
using LaunchContextPtr = std::unique_ptr<GAppLaunchContext, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Takes back the heap Reply handed over at launch, so it is freed once it has been called.
void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
    GError* raw = nullptr;
    const bool launched = g_app_info_launch_default_for_uri_finish(result, &raw) != FALSE;
    const ErrorPtr error(raw);
    // No handler for the scheme, or one that failed to start, is the launcher's "false".
    (*reply)(MethodResult::ok(launched));
}

}  // namespace

// An empty launchContext launches without a context; otherwise it runs once per launch and must
// return a reference the handler can release.
void registerUrlLauncherChannel(ChannelEndpoint& endpoint, LaunchStyle style,
                                std::function<GAppLaunchContext*()> launchContext) {
    endpoint.setHandler(std::string(urlLauncherChannel), [style, launchContext = std::move(launchContext)](
                                                             const std::string& method, const Json& args,
                                                             Reply reply) {
        if (method != "launchUrl") return reply(MethodResult::notImplemented());
        // The order matters: indexing a const object by a missing key is undefined, so contains
        // comes first. {"url": 5} fails at the last test.
        if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
            return reply(MethodResult::failure("launchUrl needs {\"url\": text}"));
        const std::string url = args["url"].get<std::string>();
        const LaunchContextPtr context(launchContext ? launchContext() : nullptr);
        if (style == LaunchStyle::mainLoop) {
            g_app_info_launch_default_for_uri_async(url.c_str(), context.get(), nullptr, onLaunched,
                                                    new Reply(std::move(reply)));
            return;
        }
        GError* raw = nullptr;
        const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context.get(), &raw) != FALSE;
        const ErrorPtr error(raw);
        reply(MethodResult::ok(launched));
    });
}

}  // namespace velquin::host
