/*
 * Runs the file actions through the bridge's dispatcher in a temporary directory and checks both
 * the answer and what is on disk afterwards. The fixture registers the files and paths groups over
 * the base fixture's storage and clock, with a one-thread worker pool and an HTTP client that
 * downloads from one test server shared by the whole suite. Tests with a table of cases bring
 * files, events or log lines back to a known state before each case. Taking the log lines also
 * empties the list, so a test takes them once before the action whose lines it checks.
 */
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fstream>

#include "actions/action_table.hpp"
#include "core/base64.hpp"
#include "core/host_channels.hpp"
#include "http/app_http_client.hpp"
#include "support/bridge_fixture.hpp"
#include "support/test_server.hpp"

namespace velquin {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using test::parse;

// A file that is missing or cannot be opened reads as an empty text, so comparing with a non-empty
// text also proves that the file is there.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name in `dir` and below it, relative to it.
std::vector<std::string> namesBelow(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& entry : fs::recursive_directory_iterator(dir))
        names.push_back(entry.path().lexically_relative(dir).generic_string());
    // Directory iteration has no fixed order; sorting lets callers compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// A zip archive of (name, text) entries, written by python's zipfile.
void writeZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Begins as an array so that a call without entries still writes a list the script can loop
    // over.
    Json list = Json::array();
    for (const auto& [name, text] : entries) list.push_back({name, text});
    // The temporary stream is closed at the end of the statement, so the list is on disk before
    // python opens it. The script finds it by adding ".json" to the archive's own path.
    std::ofstream(file.string() + ".json") << list.dump();
    const std::string script =
        "import json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "for n, t in json.load(open(sys.argv[1] + '.json')): z.writestr(n, t)\n"
        "z.close()\n";
    std::ofstream(file.string() + ".py") << script;
    // ASSERT_EQ leaves the function with a plain return, which is why this helper must return
    // void. A non-zero status from python fails the test here instead of leaving a later
    // extraction to fail for want of an archive.
    ASSERT_EQ(std::system(("python3 " + file.string() + ".py " + file.string()).c_str()), 0);
}

struct FileActions : test::BridgeFixture {
    // Work for the host side is posted to the test's context, so it runs when the context does and
    // not inside the call that hands it over.
    ChannelEndpoint hostSide{[this](std::function<void()> work) { asio::post(context, std::move(work)); }};
    HostChannels host{hostSide, context.get_executor()};
    asio::thread_pool workers{1};
    // One server for all tests of the suite: made before the first and deleted after the last. It
    // is static because gtest builds a new fixture object for every test.
    static inline test::TestServer* server = nullptr;

    static void SetUpTestSuite() { server = new test::TestServer(); }
    static void TearDownTestSuite() { delete server; }

    HttpEngine engine{context.get_executor()};
    // Declared after the engine it is given, so it is destroyed before it.
    AppHttpClient pageHttp{engine, {std::chrono::seconds(30), std::chrono::seconds(60)}};
    ActionServices fileServices;

    // Takes the storage as a parameter so that a test can build the same set of services around
    // another storage, as the one with no root does. The pointers refer to fixture members and to
    // `s`, which must outlive the services.
    ActionServices servicesFor(LocalStorageService& s) {
        ActionServices services;
        services.storage = &s;
        services.host = &host;
        services.workers = &workers;
        services.clock = &clock;
        services.pageHttp = &pageHttp;
        return services;
    }
    void SetUp() override {
        BridgeFixture::SetUp();
        fileServices = servicesFor(storage);
        // The actions are in the registry before the dispatcher is made over it.
        registerActions(actions, fileServices, std::array{ActionGroup::files, ActionGroup::paths});
        makeDispatcher();
    }
    // For calls that get an answer, one with success false included. Calls that the bridge rejects
    // are tested with send(), which gives the error text.
    Json action(const char* name, Json payload) {
        return ok({{"action", name}, {"payload", std::move(payload)}});
    }
};

TEST_F(FileActions, DeletePathRefusesWhenStorageHasNoRoot) {
    // A storage whose start failed: no support directory, so nothing may count as inside it.
    LocalStorageService cold(clock, crypto);
    ActionRegistry coldActions;
    const ActionServices coldServices = servicesFor(cold);
    registerActions(coldActions, coldServices, std::array{ActionGroup::paths});
    // Replaces the dispatcher that SetUp made, so the calls below reach the registry with the cold
    // storage. The handler given here drops what it receives.
    dispatcher.emplace(context.get_executor(), coldActions, shell, [](const Json&) {});
    // Only paths inside the test's own directory: should the refusal ever break, this test must
    // not delete anything else on the machine (a broken check once took "/" as inside).
    const fs::path victim = dir / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_directories(dir / "victim-dir" / "sub");
    std::ofstream(dir / "victim-dir" / "sub" / "file.txt") << "keep";
    // A file, a directory, and a path that goes through ".." and back: each has to get the same
    // refusal, before any question of what the path leads to.
    for (const fs::path& path : {victim, dir / "victim-dir", dir / "victim-dir" / "sub" / ".." / "sub"}) {
        const Json answer = action("DELETE_PATH", {{"path", path.string()}});
        EXPECT_EQ(answer, parse(R"({"success":false,"error":"LocalStorageService not initialized. Call )"
                                R"(LocalStorageService.instance.init() first."})"))
            << path;
    }
    EXPECT_EQ(contentOf(victim), "keep");
    EXPECT_EQ(contentOf(dir / "victim-dir" / "sub" / "file.txt"), "keep");
    // The registry and the storage are locals of this test, while the dispatcher is a fixture
    // member that would outlive them; it is ended while they still exist.
    dispatcher.reset();
}

TEST_F(FileActions, ProgressOfCodedBodiesHasNoTotalAndKeepsTheThrottle) {
    // The clock stands still: after the first event only a completing one may pass.
    struct Case {
        // In `events`, a received value of -1 and a progress of null mean "not checked". The total
        // is compared in every case, so a total of -1 is a real expected value: the size is not
        // known.
        std::string route;
        Json events;  // (received, total, progress) of every event
    };
    // The plain body gives two events: the first one, and the one at 1048576 of 1048576, which
    // passes the throttle because it completes the download. A coded body has no total, so nothing
    // counts as completing and only the first event comes, with progress 0.0.
    const Case cases[] = {
        {"/bytes/1048576", parse("[[-1,1048576,null],[1048576,1048576,1.0]]")},
        {"/encoded/gzip/1048576", parse("[[-1,-1,0.0]]")},
        {"/encoded/zstd/1048576", parse("[[-1,-1,0.0]]")},
        {"/encoded/deflate/1048576", parse("[[-1,-1,0.0]]")},
    };
    for (const Case& c : cases) {
        events.clear();
        const Json answer = action("DOWNLOAD_TO_PATH", {{"url", server->url(c.route)},
                                                        {"destPath", (dir / "dl.bin").string()},
                                                        {"progressAction", "p"}});
        ASSERT_EQ(answer["success"], true) << c.route << ": " << answer.dump();
        // The size is that of the decoded body, so it is the same 1048576 for the plain route and
        // the three coded ones.
        EXPECT_EQ(answer["size"], 1048576) << c.route;
        // Has to stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(events.size(), c.events.size()) << c.route << ": " << Json(events).dump().substr(0, 300);
        for (size_t i = 0; i < events.size(); ++i) {
            const Json& want = c.events[i];
            if (want[0] != -1) {
                EXPECT_EQ(events[i]["received"], want[0]) << c.route;
            }
            EXPECT_EQ(events[i]["total"], want[1]) << c.route;
            if (!want[2].is_null()) {
                EXPECT_EQ(events[i]["progress"], want[2]) << c.route;
            }
            // Also holds for the first event of the plain body, whose exact progress depends on
            // how much had arrived and is left open in the table.
            EXPECT_LE(events[i]["progress"].get<double>(), 1.0) << c.route;
        }
    }
}

TEST_F(FileActions, FailedDownloadsAndArchivesLeaveTheOldFilesWhole) {
    const fs::path target = dir / "out" / "file.bin";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "old";
    // The target already holds "old" when the server answers 500, so the check after it shows that
    // a failed download does not touch an existing file.
    Json failed =
        action("DOWNLOAD_TO_PATH", {{"url", server->url("/status/500")}, {"destPath", target.string()}});
    EXPECT_EQ(failed["success"], false);
    EXPECT_EQ(contentOf(target), "old") << "the old file went before the new one was whole";
    Json done = action("DOWNLOAD_TO_PATH", {{"url", server->url("/bytes/5")}, {"destPath", target.string()}});
    EXPECT_EQ(done["success"], true);
    EXPECT_EQ(contentOf(target), "aaaaa");
    // The exact list of names shows that the replaced file stands alone, with nothing left from
    // the failed or the finished download.
    EXPECT_EQ(namesBelow(target.parent_path()), std::vector<std::string>{"file.bin"}) << "temporaries left";

    writeZip(dir / "new.zip", {{"a.txt", "new a"}, {"sub/b.txt", "new b"}});
    // The first 60 bytes only. A zip archive has its directory of entries at the end, so the cut
    // one cannot be read as an archive.
    std::ofstream(dir / "bad.zip") << contentOf(dir / "new.zip").substr(0, 60);
    struct Case {
        const char* zip;
        bool wipe;
        bool success;
        std::vector<std::string> names;  // below the destination afterwards
        const char* a;                   // a.txt afterwards
    };
    // keep.txt is in no archive, so it tells wiping from merging: it goes only when the extraction
    // succeeds and wipeDest is true. With bad.zip it stays even though wipeDest is true, so the
    // old content may not be removed before the new is complete.
    const Case cases[] = {
        {"bad.zip", true, false, {"a.txt", "keep.txt"}, "old a"},
        {"bad.zip", false, false, {"a.txt", "keep.txt"}, "old a"},
        {"new.zip", false, true, {"a.txt", "keep.txt", "sub", "sub/b.txt"}, "new a"},
        {"new.zip", true, true, {"a.txt", "sub", "sub/b.txt"}, "new a"},
    };
    for (const Case& c : cases) {
        const fs::path dest = dir / "dest";
        // Each case starts from the same two files, whatever the case before it left.
        fs::remove_all(dest);
        fs::create_directories(dest);
        std::ofstream(dest / "a.txt") << "old a";
        std::ofstream(dest / "keep.txt") << "kept";
        const Json answer =
            action("EXTRACT_ZIP",
                   {{"zipPath", (dir / c.zip).string()}, {"destDir", dest.string()}, {"wipeDest", c.wipe}});
        EXPECT_EQ(answer["success"], c.success) << c.zip << " wipe " << c.wipe << ": " << answer.dump();
        EXPECT_EQ(namesBelow(dest), c.names) << c.zip << " wipe " << c.wipe;
        EXPECT_EQ(contentOf(dest / "a.txt"), c.a) << c.zip << " wipe " << c.wipe;
        // Looks next to the destination, not inside it, for names that begin with ".dest", where a
        // scratch directory of the extraction would stand.
        std::vector<std::string> beside;
        for (auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with(".dest"))
                beside.push_back(entry.path().string());
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(beside.empty()) << "scratch left: " << beside.front();
    }
}

TEST_F(FileActions, ExtractionIntoKeptFilesNeverFollowsALinkPlantedThere) {
    const fs::path outside = dir / "outside", dest = dir / "kept";
    fs::create_directories(outside);
    fs::create_directories(dest);
    // The archive's "sub/b.txt" would go through this link and land in `outside` if the extraction
    // followed it. wipeDest is false below, so the link is still there when the entry is written.
    fs::create_directory_symlink(outside, dest / "sub");
    writeZip(dir / "planted.zip", {{"a.txt", "a"}, {"sub/b.txt", "b"}});
    takeLogLines();
    const Json answer = action(
        "EXTRACT_ZIP",
        {{"zipPath", (dir / "planted.zip").string()}, {"destDir", dest.string()}, {"wipeDest", false}});
    EXPECT_EQ(answer["success"], false) << answer.dump();
    // The text after the path is the system's message for ELOOP, the error of an open that refuses
    // to follow a link.
    EXPECT_EQ(answer.value("error", ""),
              "Cannot write " + (dest / "sub").string() + ": Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_empty(outside)) << "written through the link";
    // The link itself stays as it was: it is neither replaced by a directory nor removed.
    EXPECT_TRUE(fs::is_symlink(dest / "sub"));
}

TEST_F(FileActions, DownloadUrlsReachTheLogWithoutTheirQueryValues) {
    const fs::path target = dir / "out" / "secret.bin";
    takeLogLines();
    const Json failed =
        action("DOWNLOAD_TO_PATH",
               {{"url", server->url("/status/403?token=s3cret&id=42#frag")}, {"destPath", target.string()}});
    EXPECT_EQ(failed["success"], false);
    // The names of the query parameters stay readable, while each value and the fragment become
    // "…": "token=s3cret&id=42#frag" turns into "token=…&id=…#…".
    EXPECT_NE(failed.value("error", "").find("/status/403?token=…&id=…#…)"), std::string::npos)
        << failed.dump();
    const auto lines = takeLogLines();
    ASSERT_FALSE(lines.empty());
    // Every line is searched, not just the one for the failure, since the address could also be
    // logged when the download starts.
    for (const auto& line : lines) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_NE(lines.back().find("DOWNLOAD_TO_PATH: HTTP status 403 ("), std::string::npos) << lines.back();
}

TEST_F(FileActions, Base64FilesOfAnySizeAreDecodedAsOneText) {
    std::string bytes;
    // The largest product is 199,999 * 7919, about 1.58 billion, which still fits an int. The
    // shift and the cut to a char spread the values, so the text is not one repeated group.
    for (int i = 0; bytes.size() < 200'000; ++i) bytes.push_back(static_cast<char>((i * 7919) >> 3));
    // 200,000 bytes are 66,666 groups of three and two bytes over, so the text has 266,668
    // characters and ends in one "=". The URL-safe form therefore really loses its padding below.
    const std::string standard = base64Encode(bytes);
    std::string urlSafe = standard;
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (urlSafe.ends_with('=')) urlSafe.pop_back();
    // Padding inside the text is refused wherever it stands, also far past the first slice.
    std::string earlyPad = standard, latePad = standard;
    // Both positions lie well before the end of the text, where "=" is not allowed.
    earlyPad[100] = '=';
    latePad[150'000] = '=';
    struct Case {
        const char* what;
        const std::string& text;
        bool stored;
    };
    const Case cases[] = {{"standard", standard, true},
                          {"URL-safe without padding", urlSafe, true},
                          {"padding early", earlyPad, false},
                          {"padding late", latePad, false}};
    for (const Case& c : cases) {
        // Removes what an earlier case stored, so the content compared below can only come from
        // this one.
        fs::remove_all(support() / "downloaded-files" / "big.bin");
        const Json answer = action("SAVE_BASE64_FILE", {{"base64", c.text}, {"path", "big.bin"}});
        EXPECT_EQ(answer["success"], c.stored) << c.what << ": " << answer.dump().substr(0, 200);
        if (c.stored)
            EXPECT_EQ(contentOf(support() / "downloaded-files" / "big.bin"), bytes) << c.what;
        else
            EXPECT_EQ(answer["error"], "FormatException: Invalid base64 text") << c.what;
    }
    // Takes the lines that the refused texts logged, so that none are left over when the test
    // ends.
    takeLogLines();
}

// Which failures answer a failure map and which reject the page's call: a payload read that is
// lenient fails the action (its failure map, logged); a strict read and an action without a
// failure map reject the call with the same text.
TEST_F(FileActions, PayloadTypeErrorsAnswerOrRejectByTheAction) {
    // Exactly one of `answer` and `rejection` is set in each case, and it chooses the branch
    // below.
    struct Case {
        const char* message;
        const char* answer;     // nullptr: rejected
        const char* rejection;  // nullptr: answered
        const char* logLine;    // nullptr: none
    };
    // DOWNLOAD_TO_PATH and DOWNLOAD_FILE get the same wrong "url" of 5: the first answers with a
    // failure map and logs it, the second rejects the call and logs nothing. In the log the
    // action's name stands twice when the error text already begins with it.
    const Case cases[] = {
        {R"({"action":"DOWNLOAD_TO_PATH","payload":{"url":5}})",
         R"({"success":false,"error":"DOWNLOAD_TO_PATH: \"url\" must be a text, not a number"})", nullptr,
         R"(Bridge [ERR] DOWNLOAD_TO_PATH: DOWNLOAD_TO_PATH: "url" must be a text, not a number)"},
        {R"({"action":"LIST_DIR","payload":[1]})",
         R"({"success":false,"error":"LIST_DIR: payload must be an object, not a list"})", nullptr,
         "Bridge [ERR] LIST_DIR: LIST_DIR: payload must be an object, not a list"},
        {R"({"action":"DOWNLOAD_TO_PATH","payload":{"url":"u","destPath":"d","headers":{"A":1}}})",
         R"({"success":false,"error":"DOWNLOAD_TO_PATH: header A must be a text"})", nullptr,
         "Bridge [ERR] DOWNLOAD_TO_PATH: DOWNLOAD_TO_PATH: header A must be a text"},
        {R"({"action":"DOWNLOAD_FILE","payload":{"url":5}})", nullptr,
         R"(DOWNLOAD_FILE: "url" must be a text, not a number)", nullptr},
        {R"({"action":"SAVE_BASE64_FILE","payload":{"base64":"%%%","path":"x"}})",
         R"({"success":false,"error":"FormatException: Invalid base64 text"})", nullptr,
         "Bridge [ERR] SAVE_BASE64_FILE: FormatException: Invalid base64 text"},
        {R"({"action":"FILE_EXISTS","payload":5})", nullptr,
         "FILE_EXISTS: payload must be a text, not a number", nullptr},
    };
    for (const Case& c : cases) {
        takeLogLines();
        const auto outcome = send(parse(c.message));
        if (c.answer) {
            // Stops the test when there is no value, because the next line reads it. error() in
            // the message is evaluated only on failure, when there is an error to read.
            ASSERT_TRUE(outcome.has_value()) << c.message << ": " << outcome.error();
            EXPECT_EQ(*outcome, parse(c.answer)) << c.message;
        } else {
            ASSERT_FALSE(outcome.has_value()) << c.message << ": " << outcome->dump();
            EXPECT_EQ(outcome.error(), c.rejection) << c.message;
        }
        const auto lines = takeLogLines();
        // The whole list is compared, so a second line for the same failure would be noticed too.
        if (c.logLine)
            EXPECT_EQ(lines, std::vector<std::string>{c.logLine}) << c.message;
        else
            EXPECT_TRUE(lines.empty()) << c.message << ": " << lines.front();
    }
}

}  // namespace
}  // namespace velquin
