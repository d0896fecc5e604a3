// Records through the bridge (parse, route, JSON, AES, atomic write) against the same file I/O
// with neither JSON nor encryption, in one run:
//   storage_bench [DIR]   (default: a fresh directory below $TMPDIR)
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "actions/action_table.hpp"
#include "bridge/bridge_dispatcher.hpp"
#include "core/atomic_file.hpp"
#include "core/system_clock.hpp"
#include "crypto/crypto_service.hpp"
#include "storage/local_storage_service.hpp"

namespace {

using namespace velquin;
namespace fs = std::filesystem;

// Operations per second of `op`, run `count` times.
double rate(int count, const std::function<void(int)>& op) {
    // Only the loop is timed, so 300 operations in half a second give 600 per second.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) op(i);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return count / took.count();
}

// The ratio compares rates, not times: 0.50 means that the bridge manages half the operations of
// plain I/O.
void report(const char* what, double ours, double plain) {
    std::printf("%-34s %10.0f ops/s   plain I/O %10.0f ops/s   ratio %.2f\n", what, ours, plain,
                ours / plain);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "velquin-storage-bench";
    // Whatever DIR holds is deleted here, and again at the end, so it must name a directory that
    // nothing else needs.
    fs::remove_all(root);
    boost::asio::io_context context;
    SystemClock clock(context.get_executor());
    CryptoService crypto("benchkey", ComponentLogger("Crypto"));
    crypto.init();
    LocalStorageService storage(clock, crypto);
    storage.init(root / "support");
    ActionRegistry actions;
    ActionServices services;
    services.storage = &storage;
    registerActions(actions, services, std::array{ActionGroup::storage});
    ShellPort noShell;
    BridgeDispatcher dispatcher(context.get_executor(), actions, noShell, [](const Json&) {});
    // Blocks until the action is done: run() returns when no work is left, and restart() makes the
    // context usable for the next call.
    auto call = [&](const Json& message) {
        Json arguments = Json::array({message});
        boost::asio::co_spawn(
            context, [&]() -> boost::asio::awaitable<void> { (void)co_await dispatcher.handle(arguments); },
            boost::asio::detached);
        context.run();
        context.restart();
    };

    const std::string kib(1024, 'r');
    // Indexes wrap at this number, so the 300 saves write each record three times, once as a new
    // file and twice over an existing one.
    const int records = 100;
    auto saveMessage = [&](int i) {
        return Json{
            {"action", "SAVE"}, {"path", "projects/bench/r" + std::to_string(i % records)}, {"payload", kib}};
    };
    // The plain baseline moves as many bytes as a stored record holds.
    const std::string stored = *crypto.encryptJson(Json{
        {"createdAt", "2026-12-16T09:00:00.000Z"}, {"updatedAt", "2026-12-16T09:00:00.000Z"}, {"data", kib}});
    const fs::path plainDir = root / "plain";
    fs::create_directories(plainDir);
    auto plainFile = [&](int i) { return plainDir / ("r" + std::to_string(i % records) + ".bin"); };

    std::printf("record: 1 KiB of data, %zu bytes on disk; writes are synced to disk\n", stored.size());
    const double save = rate(300, [&](int i) { call(saveMessage(i)); });
    const double plainSave = rate(300, [&](int i) { writeFileAtomically(plainFile(i), stored); });
    report("SAVE 1 KiB", save, plainSave);

    // Needs the records saved above: 5,000 reads visit each of the 100 records 50 times.
    const double read = rate(5000, [&](int i) {
        call(Json{{"action", "READ"}, {"path", "projects/bench/r" + std::to_string(i % records)}});
    });
    // Takes the contents of each plain read; a file that cannot be read leaves it empty.
    std::string sink;
    const double plainRead = rate(5000, [&](int i) { sink = readWholeFile(plainFile(i)).value_or(""); });
    report("READ 1 KiB", read, plainRead);

    Json reads = Json::array();
    for (int i = 0; i < records; ++i) reads.push_back(Json{{"path", "projects/bench/r" + std::to_string(i)}});
    const Json batch = {{"action", "BATCH_READ"}, {"reads", reads}};
    // One operation is a whole batch on both sides, so 100 of them read 10,000 records, and the
    // rates are batches per second, not records.
    const double batchRead = rate(100, [&](int) { call(batch); });
    const double plainBatch = rate(100, [&](int) {
        for (int i = 0; i < records; ++i) sink = readWholeFile(plainFile(i)).value_or("");
    });
    report("BATCH_READ of 100 records", batchRead, plainBatch);
    fs::remove_all(root);
    return 0;
}
