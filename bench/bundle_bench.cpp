// Web bundles, each beside a reference measured in the same run:
//   - unpacking a 2,000-file archive of about 30 MB (scratch directory, swap, old bundle removed)
//     against `unzip -q` of the same archive into a fresh directory, interleaved rounds;
//   - ensureBundle of an unchanged bundle (one HEAD to a local velquin-cdn), in milliseconds.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "core/system_clock.hpp"
#include "crypto/crypto_service.hpp"
#include "http/app_http_client.hpp"
#include "sdk/detail/bundle_manifest.hpp"
#include "sdk/detail/bundle_unpack.hpp"
#include "sdk/sdk_bundle_store.hpp"
#include "storage/local_storage_service.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace velquin;
namespace fs = std::filesystem;
using Ms = std::chrono::duration<double, std::milli>;

// Takes a copy because sorting would disturb the caller's order. With an even count it gives the
// upper of the two middle values: 20 values give index 10, the eleventh smallest. The list must
// not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `count` text-like files of 10-20 KB (script and style sources compress about this well).
void makeArchive(const fs::path& file, int count = 2000) {
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The fixed seed gives the same words and sizes on each run, so figures from different runs
    // describe the same archive contents.
    std::mt19937 random(7);
    const std::string words[] = {"function ", "return ", "const ", "value", "(",  ")",      "{",     "}",
                                 ";\n",       "this.",   "items",  " = ",   "0x", "render", "state", "props"};
    // The last argument 0 of zip_source_buffer leaves the bytes owned here, and libzip reads them
    // only in zip_close. The texts must therefore live until then, which is why they are collected
    // here instead of dying with each pass of the loop.
    std::vector<std::string> contents;
    contents.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string text;
        // The target is 10,000 to 19,999 bytes. The loop stops after the word and number that
        // reach it, so a text runs over by 13 bytes at most ("function " and five digits added to
        // one byte less than the target).
        const std::size_t size = 10'000 + random() % 10'000;
        while (text.size() < size) {
            text += words[random() % std::size(words)];
            text += std::to_string(random() % 100000);
        }
        contents.push_back(std::move(text));
        zip_source_t* source = zip_source_buffer(zip, contents.back().data(), contents.back().size(), 0);
        // The files are spread over 40 directories: number 41 becomes assets/d1/f41.js, and 2,000
        // files make 50 in each.
        zip_file_add(zip, ("assets/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".js").c_str(),
                     source, 0);
    }
    // 14 is the length of the text without its terminating zero. This entry comes on top of
    // `count`, hence 2,001 and 301 files in the figures.
    zip_source_t* index = zip_source_buffer(zip, "<h1>bench</h1>", 14, 0);
    zip_file_add(zip, "index.html", index, 0);
    zip_close(zip);
}

}  // namespace

int main() {
    test::TempDir dir;
    const fs::path archive = dir / "bundle.zip";
    makeArchive(archive);
    std::uintmax_t unpacked = 0;

    // Unpacking against unzip, interleaved.
    std::vector<double> ours, unzip;
    const fs::path target = dir / "static-sdk-assets" / "main";
    for (int round = 0; round < 5; ++round) {
        // Each round unpacks its own copy, made before the clock starts. The original stays in
        // place for unzip and, further down, for the CDN directory.
        fs::copy_file(archive, dir / "copy.zip", fs::copy_options::overwrite_existing);
        auto start = std::chrono::steady_clock::now();
        const auto unpacked =
            detail::unpackBundle(dir / "copy.zip", dir / "static-sdk-assets" / ".incoming-b", target,
                                 dir / "static-sdk-assets" / ".previous-main");
        ours.push_back(Ms(std::chrono::steady_clock::now() - start).count());
        if (!unpacked) {
            std::fprintf(stderr, "unpack failed: %s\n", unpacked.error().text.c_str());
            return 1;
        }
        // unzip would stop to ask before overwriting files, so its directory is removed first,
        // outside the timed part. The target of unpackBundle stays, so from the second round on
        // its time includes replacing the previous tree.
        fs::remove_all(dir / "unzipped");
        start = std::chrono::steady_clock::now();
        if (std::system(("unzip -q -d " + (dir / "unzipped").string() + " " + archive.string()).c_str()) != 0)
            return 1;
        unzip.push_back(Ms(std::chrono::steady_clock::now() - start).count());
    }
    // This adds to the outer byte count; the result of the same name inside the loop is a
    // different variable.
    for (auto& entry : fs::recursive_directory_iterator(target))
        if (entry.is_regular_file()) unpacked += entry.file_size();
    // The ratio divides the reference by our time, so above 1 means faster than unzip: 100 ms
    // against 50 ms prints 2.00.
    std::printf(
        "unpack 2,001 files (%.1f MB, archive %.1f MB)  ours %7.1f ms   unzip -q %7.1f ms   ratio %.2f\n",
        unpacked / 1e6, fs::file_size(archive) / 1e6, median(ours), median(unzip),
        median(unzip) / median(ours));

    // The check of the tree on disk against what its archive held, before a start serves it:
    // the identities unchanged (a stat per file), and all of them changed (a restored copy:
    // every file hashed). 2,001 files, and a portal's 301 files of about 5 MB.
    for (const int files : {2000, 300}) {
        // The large tree is the one the last round above left behind; only the small one has to be
        // made here.
        const fs::path tree = files == 2000 ? target : dir / "portal";
        if (files != 2000) {
            makeArchive(dir / "portal.zip", files);
            const auto made = detail::unpackBundle(dir / "portal.zip", dir / "portal-incoming", tree,
                                                   dir / "portal-previous");
            if (!made) return 1;
        }
        const auto manifest = detail::manifestOf(tree);
        if (!manifest) return 1;
        std::vector<double> stats, hashes;
        for (int round = 0; round < 20; ++round) {
            // A fresh copy in each round, because the second half blanks the identities and the
            // next round's first half needs them in place again.
            auto kept = *manifest;
            auto start = std::chrono::steady_clock::now();
            if (!detail::checkTree(tree, kept).matches) return 1;
            stats.push_back(Ms(std::chrono::steady_clock::now() - start).count());
            // Only the identities are blanked, not the rest of the manifest, so the check must
            // still end in a match; anything else ends the benchmark.
            for (auto& file : kept.files) file.seen = {};
            start = std::chrono::steady_clock::now();
            if (!detail::checkTree(tree, kept).matches) return 1;
            hashes.push_back(Ms(std::chrono::steady_clock::now() - start).count());
        }
        std::uintmax_t bytes = 0;
        for (const auto& file : manifest->files) bytes += file.size;
        std::printf("check %5zu files (%.1f MB) unchanged %6.2f ms   every file hashed %7.1f ms\n",
                    manifest->files.size(), bytes / 1e6, median(stats), median(hashes));
    }

    // ensureBundle of an unchanged bundle, against velquin-cdn on loopback.
    fs::create_directories(dir / "cdn" / "bundles");
    fs::copy_file(archive, dir / "cdn" / "bundles" / "main.zip");
    int out[2];
    if (::pipe(out) != 0) return 1;
    // Forked before the worker pool below exists: a child keeps only the thread that called fork,
    // and here it goes straight on to exec.
    const pid_t cdn = ::fork();
    if (cdn == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(VELQUIN_CDN, VELQUIN_CDN, "--root", (dir / "cdn").c_str(), "--ca-out",
                (dir / "ca.pem").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The first line the server prints carries its address, so waiting for it also waits for the
    // server to get that far. The parent has closed its own writing end, so a child that exits
    // without printing gives end of file here and not an endless wait.
    char line[256] = {};
    FILE* stream = ::fdopen(out[0], "r");
    if (std::fgets(line, sizeof line, stream) == nullptr) return 1;
    const std::string url = std::string(std::strstr(line, "https://"))
                                .substr(0, std::strcspn(std::strstr(line, "https://"), "\n"));
    AppHttpClient::setExtraCaFile(dir / "ca.pem");

    boost::asio::io_context context;
    HttpEngine engine(context.get_executor());
    AppHttpClient bundleHttp(engine, {std::chrono::seconds(30), std::chrono::seconds(120)},
                             AppHttpClient::Schemes::httpsOnly);
    boost::asio::thread_pool workers(2);
    SystemClock clock(context.get_executor());
    CryptoService crypto("benchkey", ComponentLogger("Crypto"));
    crypto.init();
    LocalStorageService storage(clock, crypto);
    storage.init(dir / "support");
    // The figures are the HEAD check and the unpacking: the local CDN here signs nothing, so the
    // store checks no signatures (the check is a hash of the archive on a worker thread).
    SdkBundleStore store(storage, bundleHttp, workers, clock, BundleTrust::unsignedBundles());
    SdkEntry entry;
    entry.id = "main";
    entry.localPath = "static-sdk-assets/main";
    entry.remoteCdnUrl = url;
    entry.remotePath = "/bundles/main.zip";

    double first = 0;
    std::vector<double> unchanged;
    // The lambda captures nothing and takes what it needs as parameters, which the coroutine frame
    // keeps. Captures would live in the temporary lambda, gone at the end of this statement,
    // before run() resumes the body. The referenced variables belong to main and outlive run().
    boost::asio::co_spawn(
        context,
        [](SdkBundleStore& store, SdkEntry entry, double& first,
           std::vector<double>& unchanged) -> boost::asio::awaitable<void> {
            auto start = std::chrono::steady_clock::now();
            co_await store.ensureBundle(entry);
            // The support directory is new, so this call finds no installed bundle and pays for
            // the download; the 50 after it measure the check alone.
            first = Ms(std::chrono::steady_clock::now() - start).count();
            for (int i = 0; i < 50; ++i) {
                start = std::chrono::steady_clock::now();
                co_await store.ensureBundle(entry);
                unchanged.push_back(Ms(std::chrono::steady_clock::now() - start).count());
            }
        }(store, entry, first, unchanged),
        boost::asio::detached);
    // The coroutine runs in here, and the figures are complete when run() returns. Only then is
    // the server killed and reaped.
    context.run();
    ::kill(cdn, SIGKILL);
    ::waitpid(cdn, nullptr, 0);
    std::printf("ensureBundle, first (HEAD + download + unpack)  %7.1f ms\n", first);
    std::printf("ensureBundle, unchanged (one HEAD)             %7.2f ms median, %.2f ms best of 50\n",
                median(unchanged), *std::min_element(unchanged.begin(), unchanged.end()));
    return 0;
}
