#include <gtest/gtest.h>
#include <zip.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/network_budget.hpp"
#include "core/task_group.hpp"
#include "crypto/crypto_service.hpp"
#include "sdk/sdk_bundle_store.hpp"
#include "storage/local_storage_service.hpp"
#include "support/fake_http_client.hpp"
#include "support/held_http_client.hpp"
#include "support/manual_clock.hpp"
#include "support/minisign_fixture.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

using test::FakeHttpClient;
namespace fs = std::filesystem;

// A ZIP archive holding the given files, as bytes.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files) {
    test::TempDir dir;
    const fs::path path = dir / "a.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : files) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

FakeHttpClient::Answer head(std::vector<std::string> etags) {
    if (etags.empty()) return FakeHttpClient::ok(200);
    return FakeHttpClient::ok(200, "", {{"etag", std::move(etags)}});
}

struct SdkBundleStoreTest : ::testing::Test {
    test::TempDir dir;
    test::ManualClock clock{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    LocalStorageService storage{clock, crypto};
    boost::asio::thread_pool workers{1};
    FakeHttpClient http;
    SdkEntry entry;
    BundleTrust trust = BundleTrust::unsignedBundles();

    void SetUp() override {
        crypto.init();
        storage.init(dir / "support");
        entry.id = "main";
        entry.localPath = "static-sdk-assets/main";
        entry.remoteCdnUrl = "https://cdn.test";
        entry.remotePath = "/bundles/main.zip";
    }
    void TearDown() override { workers.join(); }

    // One start of the client with a fresh store.
    bool ensure() {
        SdkBundleStore store(storage, http, workers, clock, trust);
        return ensureWith(store);
    }
    bool ensureWith(SdkBundleStore& store) {
        const bool ready = test::runToEnd(store.ensureBundle(entry));
        lastStatus =
            store.statuses().get().empty() ? SdkStatus::unknown : store.statuses().get().back().second;
        return ready;
    }
    fs::path index() const { return dir / "support" / "static-sdk-assets" / "main" / "index.html"; }
    // Installs version `text` of the bundle under ETag `etag`.
    void install(const std::string& text, const std::string& etag) {
        http.push(head({etag}));
        http.push(FakeHttpClient::ok(200, zipOf({{"index.html", text}})));
        ASSERT_TRUE(ensure());
        ASSERT_EQ(readText(index()), text);
    }
    std::vector<std::string> asked() const { return http.askedUrls(); }

    SdkStatus lastStatus = SdkStatus::unknown;
};

TEST_F(SdkBundleStoreTest, AMissingBundleIsDownloadedAndUnpacked) {
    http.push(head({"\"v1\""}));
    http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "one"}, {"js/app.js", "code"}})));
    EXPECT_TRUE(ensure());
    EXPECT_EQ(asked(), (std::vector<std::string>{"HEAD https://cdn.test/bundles/main.zip",
                                                 "GET https://cdn.test/bundles/main.zip"}));
    EXPECT_EQ(readText(index()), "one");
    EXPECT_EQ(readText(index().parent_path() / "js" / "app.js"), "code");
    EXPECT_EQ(lastStatus, SdkStatus::ready);
    // No scratch file is left beside the bundles.
    for (const auto& item : fs::directory_iterator(dir / "support" / "static-sdk-assets"))
        EXPECT_EQ(item.path().filename(), "main");
}

TEST_F(SdkBundleStoreTest, TheEtagDecidesWhetherTheBundleIsDownloadedAgain) {
    install("one", "\"v1\"");

    struct Case {
        const char* name;
        FakeHttpClient::Answer head;
        bool downloads;
    };
    const Case cases[] = {
        {"same ETag", head({"\"v1\""}), false},
        {"no ETag", head({}), false},
        {"two ETags", head({"\"v2\"", "\"v3\""}), false},
        {"HEAD fails", FakeHttpClient::failing(HttpError::Kind::connection, "Connection failed: down"),
         false},
        {"HEAD refused", FakeHttpClient::ok(503), false},
        {"new ETag", head({"\"v2\""}), true},
    };
    for (const auto& c : cases) {
        const std::size_t before = http.asked().size();
        http.push(c.head);
        if (c.downloads) http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "two"}})));
        EXPECT_TRUE(ensure()) << c.name;
        EXPECT_EQ(http.asked().size() - before, c.downloads ? 2u : 1u) << c.name;
        EXPECT_EQ(readText(index()), c.downloads ? "two" : "one") << c.name;
        EXPECT_EQ(lastStatus, SdkStatus::ready) << c.name;
    }
    // The new ETag was stored with the new bundle: it is now the one that matches.
    http.push(head({"\"v2\""}));
    EXPECT_TRUE(ensure());
    EXPECT_EQ(asked().back(), "HEAD https://cdn.test/bundles/main.zip");
}

TEST_F(SdkBundleStoreTest, AFailedUpdateKeepsTheOldBundleWholeAndItsEtag) {
    install("one", "\"v1\"");

    struct Case {
        const char* name;
        FakeHttpClient::Answer download;
    };
    const Case cases[] = {
        {"download fails", FakeHttpClient::failing(HttpError::Kind::receiveTimeout, "Receive timeout")},
        {"download refused", FakeHttpClient::ok(404, "gone")},
        {"empty body", FakeHttpClient::ok(200, "")},
        {"not an archive", FakeHttpClient::ok(200, "this is not a zip")},
    };
    for (const auto& c : cases) {
        http.push(head({"\"v2\""}));
        http.push(c.download);
        EXPECT_TRUE(ensure()) << c.name;
        EXPECT_EQ(readText(index()), "one") << c.name;
        EXPECT_EQ(lastStatus, SdkStatus::ready) << c.name;
    }
    // v1 is still the stored ETag: a v1 answer needs no download.
    const std::size_t before = http.asked().size();
    http.push(head({"\"v1\""}));
    EXPECT_TRUE(ensure());
    EXPECT_EQ(http.asked().size() - before, 1u);
}

TEST_F(SdkBundleStoreTest, WithoutABundleOnDiskAFailedDownloadIsAnError) {
    http.push(head({"\"v1\""}));
    http.push(FakeHttpClient::failing(HttpError::Kind::connection, "Connection failed: down"));
    EXPECT_FALSE(ensure());
    EXPECT_EQ(lastStatus, SdkStatus::error);
    EXPECT_FALSE(fs::exists(index()));
}

TEST_F(SdkBundleStoreTest, BundlesComeOnlyOverHttps) {
    entry.remoteCdnUrl = "http://cdn.test";
    http.push(head({"\"v1\""}));
    EXPECT_FALSE(ensure());
    EXPECT_EQ(asked(), std::vector<std::string>{"HEAD http://cdn.test/bundles/main.zip"});
    EXPECT_EQ(lastStatus, SdkStatus::error);
}

TEST_F(SdkBundleStoreTest, AnEntryWithoutAFolderOfItsOwnIsRefusedWithoutARequest) {
    for (const char* localPath : {"", "static-sdk-assets/", "static-sdk-assets/..", "."}) {
        entry.localPath = localPath;
        EXPECT_FALSE(ensure()) << localPath;
        EXPECT_EQ(lastStatus, SdkStatus::error) << localPath;
    }
    EXPECT_TRUE(http.asked().empty());
}

TEST_F(SdkBundleStoreTest, AnArchiveIsUnpackedOnlyWithAGoodSignature) {
    install("one", "\"v1\"");
    trust = BundleTrust::ofKeys({std::string(test::minisign_fixture::kKey)});
    struct Case {
        const char* name;
        FakeHttpClient::Answer signature;
    };
    // The archive is a ZIP, so no signature of the fixture matches it.
    const Case cases[] = {
        {"no signature", FakeHttpClient::ok(404, "Not Found")},
        {"not a signature", FakeHttpClient::ok(200, "hello")},
        {"another file's signature",
         FakeHttpClient::ok(200, std::string(test::minisign_fixture::kSignature))},
    };
    for (const auto& c : cases) {
        const std::size_t before = http.asked().size();
        http.push(head({"\"v2\""}));
        http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "two"}})));
        http.push(c.signature);
        EXPECT_TRUE(ensure()) << c.name;
        const auto urls = asked();
        EXPECT_EQ(std::vector<std::string>(urls.begin() + static_cast<long>(before), urls.end()),
                  (std::vector<std::string>{"HEAD https://cdn.test/bundles/main.zip",
                                            "GET https://cdn.test/bundles/main.zip",
                                            "GET https://cdn.test/bundles/main.zip.minisig"}))
            << c.name;
        EXPECT_EQ(readText(index()), "one") << c.name;
        EXPECT_EQ(lastStatus, SdkStatus::ready) << c.name;
    }
    // Without a bundle on disk the refusal is an error, and no scratch file stays behind.
    fs::remove_all(index().parent_path());
    http.push(head({"\"v2\""}));
    http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "two"}})));
    http.push(FakeHttpClient::ok(404, "Not Found"));
    EXPECT_FALSE(ensure());
    EXPECT_EQ(lastStatus, SdkStatus::error);
    EXPECT_TRUE(fs::is_empty(dir / "support" / "static-sdk-assets"));
}

TEST_F(SdkBundleStoreTest, AnUpdateThatFailsItsFirstRunIsRolledBackAndNotFetchedAgain) {
    install("one", "\"v1\"");
    SdkBundleStore store(storage, http, workers, clock, trust);
    // Nothing to undo before an update.
    EXPECT_FALSE(test::runToEnd(store.rollBack(entry)));
    http.push(head({"\"v2\""}));
    http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "two"}})));
    ASSERT_TRUE(ensureWith(store));
    ASSERT_EQ(readText(index()), "two");
    // Also after a restart: the update is on trial until its page works.
    SdkBundleStore restarted(storage, http, workers, clock, trust);
    EXPECT_TRUE(restarted.onTrial(entry.id));
    EXPECT_TRUE(test::runToEnd(restarted.rollBack(entry)));
    EXPECT_EQ(readText(index()), "one");
    // Once only: v1 is not on trial.
    EXPECT_FALSE(test::runToEnd(store.rollBack(entry)));
    EXPECT_EQ(readText(index()), "one");

    // The CDN still offers v2: asked, not fetched.
    std::size_t before = http.asked().size();
    http.push(head({"\"v2\""}));
    EXPECT_TRUE(ensure());
    EXPECT_EQ(http.asked().size() - before, 1u);
    EXPECT_EQ(readText(index()), "one");
    // v1 is the stored ETag again.
    before = http.asked().size();
    http.push(head({"\"v1\""}));
    EXPECT_TRUE(ensure());
    EXPECT_EQ(http.asked().size() - before, 1u);
    // v3 is fetched; a confirmed update is not undone.
    SdkBundleStore next(storage, http, workers, clock, trust);
    http.push(head({"\"v3\""}));
    http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "three"}})));
    ASSERT_TRUE(ensureWith(next));
    EXPECT_EQ(readText(index()), "three");
    next.confirm(entry.id);
    EXPECT_FALSE(next.onTrial(entry.id));
    EXPECT_FALSE(test::runToEnd(SdkBundleStore(storage, http, workers, clock, trust).rollBack(entry)));
    EXPECT_EQ(readText(index()), "three");
}

// What the page (or anything else) changes in the bundle's folder is found before the bundle is
// served again: a file rewritten to the same size with its modification time set back, a file
// added, a link. A tree that is only another copy of the same bytes (a restored backup) is used.
TEST_F(SdkBundleStoreTest, ABundleChangedAtRestIsNotServedAndComesAgain) {
    const auto zip = zipOf({{"index.html", "one"}, {"js/app.js", "app()"}});
    http.push(head({"\"v1\""}));
    http.push(FakeHttpClient::ok(200, zip));
    ASSERT_TRUE(ensure());
    const fs::path root = index().parent_path();
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"rewritten, same size, old time",
         [&] {
             const auto time = fs::last_write_time(root / "js" / "app.js");
             std::ofstream(root / "js" / "app.js", std::ios::binary | std::ios::trunc) << "evil!";
             fs::last_write_time(root / "js" / "app.js", time);
         }},
        {"a file added", [&] { std::ofstream(root / "extra.html") << "<script>evil()</script>"; }},
        {"a link in place of a file",
         [&] {
             fs::remove(root / "js" / "app.js");
             fs::create_symlink(dir / "elsewhere.js", root / "js" / "app.js");
         }},
        {"a file removed", [&] { fs::remove(root / "js" / "app.js"); }},
        // A record that cannot be read vouches for nothing.
        {"its trust record damaged",
         [&] {
             std::ofstream(dir / "support" / ".bundle-trust" / "main.json", std::ios::trunc) << "not json";
         }},
    };
    for (const auto& c : cases) {
        c.change();
        const std::size_t before = http.asked().size();
        // Offline, the bundle is missing rather than served changed.
        http.push(FakeHttpClient::failing(HttpError::Kind::connection, "offline"));
        http.push(FakeHttpClient::failing(HttpError::Kind::connection, "offline"));
        EXPECT_FALSE(ensure()) << c.name;
        EXPECT_FALSE(fs::exists(root)) << c.name;
        // With the CDN, the same ETag brings the bundle again.
        http.push(head({"\"v1\""}));
        http.push(FakeHttpClient::ok(200, zip));
        EXPECT_TRUE(ensure()) << c.name;
        EXPECT_EQ(readText(root / "js" / "app.js"), "app()") << c.name;
        EXPECT_FALSE(fs::exists(root / "extra.html")) << c.name;
        EXPECT_EQ(http.asked().size() - before, 4u) << c.name;
    }
    // Copied away and back: other inodes, the same bytes. Hashed once, then used.
    fs::rename(root, dir / "copy-source");
    fs::copy(dir / "copy-source", root, fs::copy_options::recursive);
    const std::size_t before = http.asked().size();
    http.push(head({"\"v1\""}));
    EXPECT_TRUE(ensure());
    EXPECT_EQ(http.asked().size() - before, 1u);  // the HEAD only
    EXPECT_EQ(readText(index()), "one");
}

// The page's ETag record is the page's to change; the trust state is not. Deleting or rewriting
// the record brings the archive again, never an update that failed, and a roll-back goes one
// generation back, not two.
TEST_F(SdkBundleStoreTest, ThePagesEtagRecordDecidesNothingButTheDownload) {
    install("one", "\"v1\"");
    http.push(head({"\"v2\""}));
    http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "two"}})));
    ASSERT_TRUE(ensure());
    ASSERT_TRUE(test::runToEnd(SdkBundleStore(storage, http, workers, clock, trust).rollBack(entry)));
    ASSERT_EQ(readText(index()), "one");
    for (const bool deleteIt : {true, false}) {
        if (deleteIt)
            ASSERT_TRUE(storage.deleteRecord(StorageNamespace::global, "sdk-etag-main"));
        else
            ASSERT_TRUE(storage.writeRawRecord(StorageNamespace::global, "sdk-etag-main",
                                               Json{{"etag", "\"forged\""}, {"onTrial", true}}));
        // The failed update's ETag lives in the trust state: not fetched again.
        const std::size_t before = http.asked().size();
        http.push(head({"\"v2\""}));
        EXPECT_TRUE(ensure());
        EXPECT_EQ(http.asked().size() - before, 1u) << deleteIt;
        EXPECT_EQ(readText(index()), "one");
        SdkBundleStore store(storage, http, workers, clock, trust);
        EXPECT_FALSE(store.onTrial(entry.id)) << deleteIt;
        EXPECT_FALSE(test::runToEnd(store.rollBack(entry))) << deleteIt;
    }
    // The record the page sees holds what it always held.
    const auto record = storage.readRecord(StorageNamespace::global, "sdk-etag-main");
    ASSERT_TRUE(record && *record);
}

// Starts with a network budget, on a CDN that takes requests and holds its answers.
struct SdkBundleStoreBudgetTest : SdkBundleStoreTest {
    static constexpr std::chrono::milliseconds budget{3000};
    boost::asio::io_context context;
    TaskGroup tasks{context.get_executor(), [](std::exception_ptr e) { std::rethrow_exception(e); }};
    NetworkBudget networkBudget{clock, tasks, budget};
    test::HeldHttpClient network{http};
    std::unique_ptr<SdkBundleStore> store;
    std::optional<bool> ready;

    void TearDown() override {
        tasks.cancelAll();
        network.releaseAll();
        settle();
        SdkBundleStoreTest::TearDown();
    }

    // A new run of the client: a fresh store.
    void newRun() {
        store = std::make_unique<SdkBundleStore>(storage, network, workers, clock, trust, &networkBudget);
    }
    // One ensureBundle in the current run, driven until it waits for the network or the clock.
    void ensureInRun() {
        ready.reset();
        boost::asio::co_spawn(context, store->ensureBundle(entry), [this](std::exception_ptr e, bool value) {
            if (e) std::rethrow_exception(e);
            ready = value;
        });
        settle();
    }
    // Runs what is ready; the rest waits for the held requests, the clock or the worker.
    void settle() {
        do context.restart();
        while (context.poll() > 0);
    }
    // Runs the loop until `done` holds (an unpacking on the worker takes its own time).
    template <class Done>
    void settleUntil(Done done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            context.restart();
            context.run_one_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(done());
    }
    // The trust state names the staged update once its archive and signature are kept.
    bool stagedRecordWritten() const {
        std::ifstream in(storage.bundleTrustDir() / "main.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find("\"stagedEtag\"") != std::string::npos;
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        settle();
    }
    void answer() {
        network.releaseAll();
        settle();
    }
    SdkStatus status() const { return store->statuses().get().back().second; }
    fs::path staged() const { return storage.bundleTrustDir() / "main.staged.zip"; }
};

TEST_F(SdkBundleStoreBudgetTest, ABundleOnDiskServesOnceTheBudgetRunsOutAndAChangeWaitsForTheNextStart) {
    install("one", "\"v1\"");
    newRun();
    ensureInRun();
    advance(budget - std::chrono::milliseconds(1));
    EXPECT_FALSE(ready);
    advance(std::chrono::milliseconds(1));
    ASSERT_EQ(ready, true);
    EXPECT_EQ(status(), SdkStatus::ready);

    // The same bundle again in this run (the shell's ensureAll): no second check, no wait.
    const std::size_t heldBefore = network.held();
    ensureInRun();
    EXPECT_EQ(ready, true);
    EXPECT_EQ(network.held(), heldBefore);

    // The check answers late with a new ETag: downloaded and checked beside the trust state; the
    // bundle in use stays as it is for the running page.
    http.push(head({"\"v2\""}));
    http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "two"}})));
    answer();  // the HEAD
    answer();  // the download
    settleUntil([&] { return stagedRecordWritten(); });
    EXPECT_EQ(readText(index()), "one");
    EXPECT_TRUE(fs::exists(staged()));
    EXPECT_EQ(status(), SdkStatus::ready);

    // The next start puts it in place before anything is asked, as a foreground update: on trial,
    // the bundle it replaces kept for the way back. Then it finds v2 current.
    network.holding = false;
    newRun();
    http.push(head({"\"v2\""}));
    const std::size_t before = http.asked().size();
    ensureInRun();
    settleUntil([&] { return ready.has_value(); });  // unpacked on the worker
    EXPECT_EQ(ready, true);
    EXPECT_EQ(readText(index()), "two");
    EXPECT_FALSE(fs::exists(staged()));
    EXPECT_EQ(http.asked().size() - before, 1u);  // the HEAD only
    EXPECT_TRUE(store->onTrial(entry.id));
    EXPECT_TRUE(test::runToEnd(store->rollBack(entry)));
    EXPECT_EQ(readText(index()), "one");
}

TEST_F(SdkBundleStoreBudgetTest, OnceTheBudgetRanOutLaterChecksDoNotWaitUntilTheNetworkAnswers) {
    install("one", "\"v1\"");
    // A second bundle on disk, its own folder.
    SdkEntry other = entry;
    other.id = other.remotePath = "other";
    other.localPath = "static-sdk-assets/other";
    http.push(head({"\"o1\""}));
    http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "other"}})));
    ASSERT_TRUE(test::runToEnd(SdkBundleStore(storage, http, workers, clock, trust).ensureBundle(other)));
    newRun();
    ensureInRun();
    advance(budget);
    ASSERT_EQ(ready, true);

    // The network has just been silent: the next bundle is used at once, its check sent all
    // the same.
    const auto ensureOther = [&] {
        ready.reset();
        boost::asio::co_spawn(context, store->ensureBundle(other), [this](std::exception_ptr e, bool value) {
            if (e) std::rethrow_exception(e);
            ready = value;
        });
        settle();
    };
    ensureOther();
    EXPECT_EQ(ready, true);
    EXPECT_EQ(network.held(), 2u);

    // Once a check has come back, the next one gets the whole budget again.
    http.push(head({"\"v1\""}));
    http.push(head({}));  // nothing to fetch
    answer();
    newRun();  // a later start, same process-wide budget
    ensureOther();
    EXPECT_FALSE(ready);
    advance(budget);
    EXPECT_EQ(ready, true);
}

TEST_F(SdkBundleStoreBudgetTest, ALateCheckThatFindsNothingNewLeavesNothingBehind) {
    install("one", "\"v1\"");
    const FakeHttpClient::Answer late[] = {
        head({"\"v1\""}),
        FakeHttpClient::failing(HttpError::Kind::connectTimeout, "Connection timed out"),
    };
    for (const auto& answerOfHead : late) {
        newRun();
        ensureInRun();
        advance(budget);
        ASSERT_EQ(ready, true);
        const std::size_t before = http.asked().size();
        http.push(answerOfHead);
        answer();
        EXPECT_EQ(http.asked().size() - before, 1u);  // no download
        EXPECT_FALSE(fs::exists(staged()));
        EXPECT_EQ(readText(index()), "one");
    }
}

TEST_F(SdkBundleStoreBudgetTest, AnAnswerWithinTheBudgetIsActedOnThisStart) {
    install("one", "\"v1\"");
    newRun();
    ensureInRun();
    advance(budget / 2);
    http.push(head({"\"v2\""}));
    http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "two"}})));
    answer();  // the HEAD, in time
    EXPECT_FALSE(ready);
    answer();  // the download: the budget does not bound it
    settleUntil([&] { return ready.has_value(); });
    EXPECT_EQ(ready, true);
    EXPECT_EQ(readText(index()), "two");
    EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(SdkBundleStoreBudgetTest, WithoutABundleOnDiskTheCheckIsWaitedFor) {
    newRun();
    ensureInRun();
    advance(budget * 10);
    EXPECT_FALSE(ready);
    http.push(head({"\"v1\""}));
    http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "one"}})));
    answer();
    answer();
    settleUntil([&] { return ready.has_value(); });
    EXPECT_EQ(ready, true);
    EXPECT_EQ(readText(index()), "one");
}

// An update that failed its first run is not prepared again in the background either.
TEST_F(SdkBundleStoreBudgetTest, StagingRespectsAFailedUpdate) {
    install("one", "\"v1\"");
    http.push(head({"\"v2\""}));
    http.push(FakeHttpClient::ok(200, zipOf({{"index.html", "two"}})));
    ASSERT_TRUE(ensure());
    ASSERT_TRUE(test::runToEnd(SdkBundleStore(storage, http, workers, clock, trust).rollBack(entry)));
    newRun();
    ensureInRun();
    advance(budget);
    ASSERT_EQ(ready, true);
    const std::size_t before = http.asked().size();
    http.push(head({"\"v2\""}));
    answer();
    EXPECT_EQ(http.asked().size() - before, 1u);  // no download
    EXPECT_FALSE(fs::exists(staged()));
    EXPECT_FALSE(stagedRecordWritten());
}

TEST_F(SdkBundleStoreBudgetTest, AnUnfinishedStagingIsDroppedAtTheNextStart) {
    install("one", "\"v1\"");
    // A staged archive without its ETag in the trust state: the run that prepared it ended first.
    std::ofstream(staged()) << "half";
    network.holding = false;
    newRun();
    http.push(head({"\"v1\""}));
    ensureInRun();
    EXPECT_EQ(ready, true);
    EXPECT_EQ(readText(index()), "one");
    EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(SdkBundleStoreTest, AConfiguredFolderMayNotTakeTheStagingName) {
    entry.localPath = "static-sdk-assets/.next-main";
    EXPECT_FALSE(ensure());
    EXPECT_TRUE(http.asked().empty());
}

}  // namespace
}  // namespace velquin
