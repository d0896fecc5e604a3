// The client's loopback server on its own, for load tools and peer comparisons:
//   velquin-serve --port P --cert CERT.pem --key KEY.pem --support DIR
//                 [--download-root DIR] [--stream-key HEX --stream-iv HEX]
// Files are reachable as the client serves them (/__custom/<absolute path>, /downloaded-files/...);
// with a stream key, the session "bench" serves /decrypt-audio?sid=bench&p=<file below the root>.
#include <csignal>
#include <cstdio>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "core/atomic_file.hpp"
#include "core/system_clock.hpp"
#include "crypto/crypto_service.hpp"
#include "crypto/stream_session.hpp"
#include "server/local_server.hpp"
#include "storage/local_storage_service.hpp"

namespace {}  // namespace

int main(int argc, char** argv) {
    using namespace velquin;
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    if (!options.count("--port") || !options.count("--cert") || !options.count("--key") ||
        !options.count("--support")) {
        std::fprintf(
            stderr,
            "usage: velquin-serve --port P --cert CERT --key KEY --support DIR [--download-root DIR] "
            "[--stream-key HEX --stream-iv HEX]\n");
        return 2;
    }
    boost::asio::io_context context(1);
    velquin::SystemClock clock(context.get_executor());
    CryptoService crypto("benchkey", ComponentLogger("Crypto"));
    crypto.init();
    LocalStorageService storage(clock, crypto);
    storage.init(options["--support"]);
    if (options.count("--download-root")) {
        (void)storage.writeRecord(StorageNamespace::global, "download_root",
                                  Json{{"activePath", options["--download-root"]}}, std::nullopt);
        storage.loadDownloadRoot();
    }
    StreamSessionStore sessions;
    if (options.count("--stream-key"))
        sessions.put("bench", {decodeHex(options["--stream-key"]).value_or(""),
                               decodeHex(options["--stream-iv"]).value_or("")});
    const auto certificate = readWholeFile(options["--cert"]);
    const auto key = readWholeFile(options["--key"]);
    if (!certificate || !key) {
        std::fprintf(stderr, "velquin-serve: cannot read the certificate or key\n");
        return 1;
    }
    TlsIdentity identity{*certificate, *key};
    LocalServer server(context.get_executor(), storage, sessions);
    auto port = server.start(identity, static_cast<std::uint16_t>(std::stoi(options["--port"])));
    if (!port) {
        std::fprintf(stderr, "velquin-serve: %s\n", port.error().text.c_str());
        return 1;
    }
    std::printf("serving on https://localhost:%d\n", *port);
    std::fflush(stdout);
    boost::asio::signal_set stop(context, SIGINT, SIGTERM);
    stop.async_wait([&](auto, int) { context.stop(); });
    context.run();
    return 0;
}
