// Outgoing HTTP and files, each beside a reference measured in the same run:
//   - DOWNLOAD_TO_PATH of a 256 MiB body against `curl -s -o` of the same URL (MB/s), with the
//     growth of this process's peak memory during the downloads;
//   - the relay's added latency: DART_HTTP_REQUEST against a direct request of the same client;
//   - EXTRACT_ZIP of a 2,000-file archive against `unzip -q`.
// The server is tests/support/http_test_server.py on 127.0.0.1.
#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "actions/action_services.hpp"
#include "actions/action_table.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "core/host_channels.hpp"
#include "core/system_clock.hpp"
#include "crypto/crypto_service.hpp"
#include "http/app_http_client.hpp"
#include "storage/local_storage_service.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace {

using namespace velquin;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

// A comparison command (curl, unzip, python); a failure is printed beside the figures.
void runCommand(const std::string& command) {
    // The number printed is the raw wait status, so on Linux an exit code of 1 shows as 256. The
    // benchmark goes on after a failure, and the time of the failed command stays in the sum.
    if (const int status = std::system(command.c_str()); status != 0)
        std::printf("command failed (%d): %s\n", status, command.c_str());
}

double timed(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// On Linux ru_maxrss is in KiB and is a high-water mark that does not fall, so the difference of
// two calls is the growth of the peak between them. RUSAGE_SELF leaves out child processes such as
// curl.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main() {
    test::TempDir dir;
    fs::create_directories(dir / "served");
    {
        // The block closes the stream, and so flushes the last bytes, before the server can be
        // asked for the file.
        std::ofstream big(dir / "served" / "big.bin", std::ios::binary);
        std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 256; ++i) big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    // A process gets its environment when it starts, so the variable has to be set before the
    // server is made.
    setenv("TEST_SERVER_FILES", (dir / "served").c_str(), 1);
    test::TestServer server;

    boost::asio::io_context context;
    HttpEngine engine(context.get_executor());
    AppHttpClient pageHttp(engine, {std::chrono::seconds(30), std::chrono::seconds(60)});
    boost::asio::thread_pool workers(2);
    SystemClock clock(context.get_executor());
    CryptoService crypto("benchkey", ComponentLogger("Crypto"));
    crypto.init();
    LocalStorageService storage(clock, crypto);
    storage.init(dir / "support");
    ChannelEndpoint host([](std::function<void()> fn) { fn(); });
    HostChannels hostChannels(host, context.get_executor());
    ActionRegistry actions;
    // The services are handed over as plain pointers to locals of main, which are declared earlier
    // and so are destroyed after the registry and the dispatcher.
    ActionServices services;
    services.storage = &storage;
    services.host = &hostChannels;
    services.workers = &workers;
    services.clock = &clock;
    services.pageHttp = &pageHttp;
    registerActions(actions, services,
                    std::array{ActionGroup::relay, ActionGroup::files, ActionGroup::paths});
    ShellPort noShell;
    BridgeDispatcher dispatcher(context.get_executor(), actions, noShell, [](const Json&) {});
    // Turns an asynchronous call into a blocking one: run() works until nothing is left to do, by
    // which time the outcome is filled in. The restart is needed because a context that ran out of
    // work would return from the next run() at once. The references captured by the coroutine stay
    // valid, as run() ends before this function does.
    auto call = [&](const Json& message) {
        Json arguments = Json::array({message});
        std::optional<CallResult> outcome;
        boost::asio::co_spawn(
            context,
            [&]() -> boost::asio::awaitable<void> { outcome = co_await dispatcher.handle(arguments); },
            boost::asio::detached);
        context.run();
        context.restart();
        return *outcome ? **outcome : Json(outcome->error().text);
    };

    // 1. Large downloads, interleaved rounds.
    const std::string url = server.url("/file/big.bin");
    const double mib = 256;
    double ours = 0, curl = 0;
    const long peakBefore = peakKiB();
    for (int round = 0; round < 3; ++round) {
        ours += timed([&] {
            const Json answer = call(
                Json{{"action", "DOWNLOAD_TO_PATH"},
                     {"payload",
                      {{"url", url}, {"destPath", (dir / "ours.bin").string()}, {"progressAction", "p"}}}});
            // 1 << 28 is 268,435,456 bytes, the 256 pieces of 1 MiB written above.
            if (answer.value("size", 0) != (1 << 28))
                std::printf("download failed: %s\n", answer.dump().c_str());
        });
        curl += timed([&] { runCommand("curl -s -o " + (dir / "curl.bin").string() + " " + url); });
    }
    // Three rounds move 768 MiB, and 1.048576 turns MiB into MB: 768 MiB in 0.768 s is 1,000
    // MiB/s, printed as 1049 MB/s. The ratio is curl's time over ours, so above 1 means faster
    // than curl.
    std::printf(
        "DOWNLOAD_TO_PATH 256 MiB   %7.0f MB/s   curl -o %7.0f MB/s   ratio %.2f   peak memory +%ld KiB\n",
        3 * mib / ours * 1.048576, 3 * mib / curl * 1.048576, curl / ours, peakKiB() - peakBefore);

    // 2. The relay's added latency.
    const int requests = 300;
    const std::string small = server.url("/bytes/100");
    // Each request gets its own spawn, run and restart, as in `call`, so that this cost falls on
    // both sides and cancels out in the difference.
    const double direct = timed([&] {
        for (int i = 0; i < requests; ++i) {
            std::optional<bool> ok;
            boost::asio::co_spawn(
                context,
                [&]() -> boost::asio::awaitable<void> { ok = (co_await pageHttp.get(small)).has_value(); },
                boost::asio::detached);
            context.run();
            context.restart();
        }
    });
    const double relayed = timed([&] {
        for (int i = 0; i < requests; ++i) call(Json{{"action", "DART_HTTP_REQUEST"}, {"url", small}});
    });
    // Total seconds become microseconds per request: a difference of 0.03 s over 300 requests
    // prints as 100 us.
    std::printf(
        "small request              direct %6.0f us   through DART_HTTP_REQUEST %6.0f us   added %5.0f us\n",
        direct / requests * 1e6, relayed / requests * 1e6, (relayed - direct) / requests * 1e6);

    // 3. Unpacking.
    const fs::path zip = dir / "many.zip";
    // The script needs real line breaks, since Python does not accept a for statement after a
    // semicolon. It writes 2,000 texts of 8,000 characters over 50 directories, with a fixed seed
    // for the same contents on each run.
    runCommand(
        "python3 -c \"import zipfile,random\nz=zipfile.ZipFile('" + zip.string() +
        "','w',zipfile.ZIP_DEFLATED)\nrandom.seed(1)\nfor i in range(2000): "
        "z.writestr('d%d/f%d.txt'%(i%50,i), ''.join(random.choice('abcdefgh ') for _ in range(8000)))\"");
    double extract = 0, unzip = 0;
    for (int round = 0; round < 3; ++round) {
        extract += timed([&] {
            const Json answer =
                call(Json{{"action", "EXTRACT_ZIP"},
                          {"payload", {{"zipPath", zip.string()}, {"destDir", (dir / "x1").string()}}}});
            if (answer.value("fileCount", 0) != 2000)
                std::printf("extract failed: %s\n", answer.dump().c_str());
        });
        // Removed outside the timed part, because unzip would ask before overwriting. The
        // directory x1 is not removed, so from the second round on EXTRACT_ZIP meets the tree of
        // the round before.
        fs::remove_all(dir / "x2");
        unzip += timed([&] { runCommand("unzip -q -d " + (dir / "x2").string() + " " + zip.string()); });
    }
    // The times are means of the three rounds in milliseconds; above 1 the ratio favours
    // EXTRACT_ZIP.
    std::printf("EXTRACT_ZIP 2,000 files    %7.1f ms   unzip -q %7.1f ms   ratio %.2f\n", extract / 3 * 1e3,
                unzip / 3 * 1e3, unzip / extract);
    return 0;
}
