/*
 * Starts the App on a host without a display, sends it errors and console lines, destroys it and
 * then checks what reached the encrypted log or the panic file. Files are read only after the App
 * is gone, since its last lines are written while it shuts down. The FakeHost is declared before
 * the App in each test, so the thread that serves its endpoint is still running during that
 * shutdown.
 */
#include "runtime/app.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <fstream>
#include <future>
#include <thread>

#include "core/atomic_file.hpp"
#include "core/console.hpp"
#include "crypto/crypto_service.hpp"
#include "log/log_part.hpp"
#include "support/temp_dir.hpp"
#include "velquin/build_config.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;

// A host without a display: its "main thread" is a loop on a thread of its own.
struct FakeHost {
    asio::io_context context;
    // Keeps run() from returning whenever the queue is empty.
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    ChannelEndpoint endpoint{[this](std::function<void()> fn) { asio::post(context, std::move(fn)); }};
    // Declared last, since it runs the context as soon as it is built.
    std::thread thread{[this] { context.run(); }};
    ~FakeHost() {
        // Without the guard run() returns once the queued work is done, so join() ends. Destroying
        // a thread that was not joined would terminate the process.
        work.reset();
        thread.join();
    }
};

// Everything the log directory holds, decrypted, in order.
std::string allLogText(const fs::path& supportDir) {
    CryptoService crypto(std::string(build::contentKeySeed), ComponentLogger("Crypto", nullptr));
    crypto.init();
    std::string text;
    std::vector<fs::path> parts;
    for (auto& entry : fs::recursive_directory_iterator(supportDir / "k9m2x7f4"))
        if (entry.is_regular_file()) parts.push_back(entry.path());
    // A directory iterator gives no fixed order.
    std::sort(parts.begin(), parts.end());
    for (auto& part : parts) {
        if (const auto stored = readWholeFile(part)) {
            const auto opened = log_part::open(*stored, [&](std::string_view record) {
                auto plain = crypto.decryptText(record);
                return plain ? std::optional(*plain) : std::nullopt;
            });
            // One marker per part, however many of its records could not be opened.
            text += opened.text + (opened.unreadable > 0 ? "<undecryptable>" : "");
        }
    }
    return text;
}

size_t occurrences(const std::string& text, std::string_view needle) {
    size_t n = 0;
    // Advances by one character, so overlapping matches count: "aa" occurs twice in "aaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(App, BootsLogsAndSurvivesEscapedErrors) {
    test::TempDir dir;
    FakeHost host;
    std::promise<void> started;
    App::Options options;
    options.paths = {dir / "support", dir.path(), dir / "private", {}};
    options.started = [&](const std::optional<std::string>&) { started.set_value(); };
    {
        auto app = App::start(host.endpoint, std::move(options));
        ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        // The exception must end up in the log and not end the loop; stillRunning, posted
        // afterwards, shows that handlers still run.
        app->post([] { throw std::runtime_error("escaped from a handler"); });
        app->reportPlatformError("a native callback failed");
        // The log line is expected without the colour codes.
        console::print("\x1b[32mprinted once\x1b[0m");
        std::promise<void> stillRunning;
        app->post([&] { stillRunning.set_value(); });
        ASSERT_EQ(stillRunning.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    const std::string text = allLogText(dir / "support");
    EXPECT_EQ(occurrences(text, " Crypto [INF] Initializing...\n"), 1u);
    EXPECT_EQ(occurrences(text, " Crypto [OK ] Initialized (OpenSSL "), 1u);
    EXPECT_EQ(occurrences(text, " Uncaught [ERR] escaped from a handler\n"), 1u);
    EXPECT_EQ(occurrences(text, " Platform [ERR] a native callback failed\n"), 1u);
    EXPECT_EQ(occurrences(text, " Console [PRN] printed once\n"), 1u);
    EXPECT_FALSE(fs::exists(dir / "qv_app_panic.log"));
}

TEST(App, AFailedStartReachesThePanicFile) {
    test::TempDir dir;
    FakeHost host;
    // The support directory cannot be made: a file stands where its parent should be.
    std::ofstream(dir / "blocked") << "";
    std::promise<void> started;
    App::Options options;
    options.paths = {dir / "blocked" / "support", dir.path(), dir / "private", {}};
    options.started = [&](const std::optional<std::string>&) { started.set_value(); };
    // The started callback comes for a failed start too, so the wait below ends either way.
    auto app = App::start(host.endpoint, std::move(options));
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    app.reset();
    const auto read = readWholeFile(dir / "qv_app_panic.log");
    ASSERT_TRUE(read);
    const std::string& panic = *read;
    EXPECT_NE(panic.find(" Uncaught [ERR] "), std::string::npos) << panic;
}

// GLib logs from any thread, also while the application shuts down: every line the log took is
// written with the last flush, and once it takes no more the caller hears so (and prints the
// line itself) instead of reaching into a log that is being destroyed.
TEST(App, LinesOfOtherThreadsDuringShutdownAreWrittenOrRefused) {
    test::TempDir dir;
    FakeHost host;
    std::promise<void> started;
    App::Options options;
    options.paths = {dir / "support", dir.path(), dir / "private", {}};
    options.started = [&](const std::optional<std::string>&) { started.set_value(); };
    auto app = App::start(host.endpoint, std::move(options));
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    std::promise<void> logging;
    // Plain ints are enough: the other thread writes them and this one reads them only after
    // join(). A refusedAfter of -1 means that no line was refused.
    int taken = 0, mirrored = 0, refusedAfter = -1;
    std::thread glib([&] {
        for (int i = 0; i < 20'000; ++i) {
            const bool took = App::reportToolkitError("glib line " + std::to_string(i));
            if (i % 500 == 0 && console::printMirrored("glib console " + std::to_string(i))) ++mirrored;
            if (!took) {
                refusedAfter = i;
                // Closed for good: a later line is refused too.
                EXPECT_FALSE(App::reportToolkitError("after the close"));
                return;
            }
            // Released by the first line taken, so that the App is destroyed while lines keep
            // coming.
            if (taken++ == 0) logging.set_value();
        }
    });
    logging.get_future().wait();
    app.reset();
    glib.join();
    EXPECT_FALSE(App::reportToolkitError("no library"));
    EXPECT_FALSE(console::printMirrored("no library"));

    const std::string text = allLogText(dir / "support");
    // The counts must match exactly: a line reported as taken but not written, or written though
    // refused, fails here.
    EXPECT_EQ(occurrences(text, " GtkCritical [ERR] glib line "), static_cast<size_t>(taken));
    EXPECT_EQ(occurrences(text, " Console [PRN] glib console "), static_cast<size_t>(mirrored));
    EXPECT_EQ(occurrences(text, "after the close"), 0u);
    if (refusedAfter >= 0) {
        EXPECT_EQ(refusedAfter, taken);
    }
}

}  // namespace
}  // namespace velquin
