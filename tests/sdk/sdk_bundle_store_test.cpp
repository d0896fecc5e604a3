#include <gtest/gtest.h>
#include <zip.h>

#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <sstream>

#include "crypto/crypto_service.hpp"
#include "sdk/sdk_bundle_store.hpp"
#include "storage/local_storage_service.hpp"
#include "support/fake_http_client.hpp"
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

}  // namespace
}  // namespace velquin
