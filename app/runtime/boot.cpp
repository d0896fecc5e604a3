#include "runtime/boot.hpp"

#include <cstdlib>

#include "config/app_variant.hpp"
#include "config/global_state_service.hpp"
#include "core/settings.hpp"
#include "crypto/crypto_service.hpp"
#include "http/app_http_client.hpp"
#include "log/app_log.hpp"
#include "log/log_names.hpp"
#include "server/kept_port.hpp"
#include "server/local_server.hpp"
#include "server/tls_identity.hpp"
#include "shell/splash_service.hpp"
#include "storage/local_storage_service.hpp"
#include "velquin/bundle_keys.hpp"

namespace velquin {

namespace {

// Run-time settings for development and tests, when the build allows them.
void applyDevelopmentOverrides() {
#if VELQUIN_DEV_OVERRIDES
    if (const char* extraCa = std::getenv("VELQUIN_EXTRA_CA_FILE");
        extraCa != nullptr && extraCa[0] != '\0') {
        static const ComponentLogger log(logName::appShell);
        if (auto added = AppHttpClient::setExtraCaFile(extraCa); added)
            log.warn(std::string("Trusting the extra roots in ") + extraCa);
        else
            log.error("VELQUIN_EXTRA_CA_FILE", added.error().message);
    }
#endif
}

}  // namespace

boost::asio::awaitable<Result<void>> runBootSequence(BootContext ctx) {
    // 1. The toolkit is up: the host started it before it started the library.
    // 2. The cipher first: the log needs it to write. Its lines wait in memory until step 3.
    ctx.crypto.init();
    // 3. From here on lines reach disk. Failing to make the log directory ends the sequence.
    if (auto started = ctx.log.init(); !started) co_return fail(std::move(started.error().text));
    applyDevelopmentOverrides();
    if constexpr (!build::bundleSigning)
        ComponentLogger(logName::sdkManager)
            .warn("This build runs bundles without checking their signatures");
    // 4. The shell screen mounts here and starts its own boot, interleaved with what follows.
    if (ctx.mountShell) ctx.mountShell();
    // 5. Local storage: records and the bundle and download directories.
    if (auto ready = ctx.storage.init(ctx.paths.supportDir); !ready)
        co_return fail(std::move(ready.error().text));
    // 6. The splash service.
    ctx.splash.start();
    // 7. The loopback server, the app variant and the configuration service, started together
    //    and all awaited. A server that cannot start fails the sequence once the others are done.
    //    The server and the variant start at once; the configuration service needs the variant
    //    for its parameters, so it is last.
    auto identity = loadOrCreateTlsIdentity(ctx.paths.supportDir / "tls");
    if (!identity) ctx.server.logStartFailure(identity.error().text);
    const auto served = identity ? startOnKeptPort(ctx.server, *identity, keptPortFile(ctx.paths.supportDir))
                                 : std::unexpected(identity.error());
    if (ctx.serving) ctx.serving();
    ctx.variant.load();
    ctx.server.setDevelopmentServers(ctx.variant.devServers());
    co_await ctx.config.init();
    if (!served) co_return fail(served.error().text);
    // 8. The splash service's start.
    co_return Result<void>();
}

}  // namespace velquin
