#include "shell/boot.hpp"

#include "core/settings.hpp"
#include "crypto/crypto_service.hpp"
#include "shell/app_log.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin {

boost::asio::awaitable<void> runBootSequence(BootContext ctx) {
    // 1. The toolkit is up: the host started it before it started the library.
    // 2. The cipher first: the log needs it to write. Its lines wait in memory until step 3.
    ctx.crypto.init();
    // 3. From here on lines reach disk. Failing to make the log directory ends the sequence.
    ctx.log.init();
    // 4. The shell screen mounts here and starts its own boot, interleaved with what follows.
    // 5. Local storage: records and the bundle and download directories.
    ctx.storage.init(ctx.paths.supportDir);
    // 6. The splash service.
    // 7. The loopback server, the app variant and the configuration service, started together
    //    and all awaited.
    // 8. The splash service's start.
    co_return;
}

}  // namespace velquin
