/*
 * Drives the storage actions through the bridge dispatcher and checks three things: the answers,
 * the files left below the support directory and the log lines. Messages go through the fixture's
 * `ok`, which fails a test whose call is rejected, or through `send` where a rejection is
 * expected. The manual clock stands at 2026-01-01 until a test moves it, so time stamps are
 * compared exactly. `takeLogLines` hands out a line once, so a test that compares the log first
 * drains what earlier calls wrote. A few tests call the storage service directly for results that
 * the bridge answers do not show.
 */
#include "storage/local_storage_service.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include "core/atomic_file.hpp"
#include "storage/path_rules.hpp"
#include "storage/utc_time.hpp"
#include "support/bridge_fixture.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using test::parse;
using namespace std::chrono_literals;

struct Storage : test::BridgeFixture {
    // Takes an address without an action and adds READ, so one address text can serve for SAVE,
    // READ and LIST in the same test.
    Json record(const char* address) {
        Json message = parse(address);
        message["action"] = "READ";
        return ok(message);
    }
    // Every file below S, relative to it.
    std::vector<std::string> filesBelowSupport() {
        // Directories are left out, so the namespace directories that `init` creates do not count
        // as content. Sorting is needed because directory iteration has no fixed order, and the
        // callers compare with a literal list.
        std::vector<std::string> files;
        for (auto& entry : fs::recursive_directory_iterator(support()))
            if (entry.is_regular_file())
                files.push_back(entry.path().lexically_relative(support()).generic_string());
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(Storage, SaveAndReadByBothAddressFormsKeepingCreationTime) {
    ok(parse(R"({"action":"SAVE","namespace":"projects","projectId":"p1","key":"lessons/intro",
                 "payload":{"z":1,"a":[true]},"etag":"v1"})"));
    EXPECT_TRUE(fs::is_regular_file(support() / "projects/p1/lessons/intro.enc"));
    const Json first = record(R"({"path":"projects/p1/lessons/intro"})");
    // Comparing the dumped text pins the member order too: the time stamps come first, then the
    // etag and the data, and the payload keeps `z` before `a` as it was sent.
    EXPECT_EQ(first.dump(),
              R"({"createdAt":"2026-01-01T00:00:00.000Z","updatedAt":"2026-01-01T00:00:00.000Z",)"
              R"("etag":"v1","data":{"z":1,"a":[true]}})");

    // 1500 ms after midnight gives the `00:00:01.500Z` expected below as the update time, while
    // the creation time must stay at midnight.
    clock.advance(1500ms);
    ok(parse(R"({"action":"SAVE","path":"projects/p1/lessons/intro","payload":"second"})"));
    const Json second = record(R"({"namespace":"projects","projectId":"p1","key":"lessons/intro"})");
    // The second save carried no etag, and the first one's `v1` must not survive it: a save
    // replaces the whole record apart from its creation time.
    EXPECT_EQ(second.dump(),
              R"({"createdAt":"2026-01-01T00:00:00.000Z","updatedAt":"2026-01-01T00:00:01.500Z",)"
              R"("data":"second"})");
}

// An address can be well formed and still name no record, such as a bare namespace, an unknown
// one, or `projects` without a project id. SAVE and READ then answer null and LIST an empty array,
// and the calls are not rejected.
TEST_F(Storage, AddressesThatNameNoRecordAreNotErrors) {
    for (const char* address : {R"({"path":"projects"})", R"({"path":"projects/"})",
                                R"({"path":"elsewhere/x"})", R"({"namespace":"projects","key":"k"})",
                                R"({"namespace":"other","key":"k"})", R"({"namespace":"__global"})"}) {
        Json save = parse(address);
        save["action"] = "SAVE";
        save["payload"] = 1;
        EXPECT_EQ(ok(save), nullptr) << address;
        EXPECT_EQ(record(address), nullptr) << address;
        Json list = parse(address);
        list["action"] = "LIST";
        EXPECT_EQ(ok(list), Json::array()) << address;
    }
    // The null answer to SAVE must also mean that nothing was written, and the log must stay
    // silent.
    EXPECT_TRUE(filesBelowSupport().empty());
    EXPECT_TRUE(takeLogLines().empty());
}

// Hostile keys are not refused but rewritten, so each address must still save and read back its
// value, at a path inside its namespace.
TEST_F(Storage, KeysNeverLeaveTheirNamespaceDirectory) {
    const char* hostile[] = {R"({"namespace":"projects","projectId":"..","key":"../../escaped"})",
                             R"({"namespace":"__global","key":"/etc/passwd"})",
                             R"({"namespace":"__global","key":"%2e%2e/%2E%2E/x"})",
                             R"({"namespace":"__global","key":"a/../../b"})",
                             R"({"path":"projects/../../../x"})",
                             R"({"namespace":"downloaded-files","key":"..\\..\\win"})"};
    for (const char* address : hostile) {
        Json save = parse(address);
        save["action"] = "SAVE";
        save["payload"] = "x";
        ok(save);
        EXPECT_EQ(record(address)["data"], "x") << address;
    }
    // Six addresses give six files, so none overwrote another. In `a/../../b` each dot becomes an
    // underscore, giving `a/__/__/b`. The leading slash of `/etc/passwd` adds no segment, and
    // `%2e` is not decoded, as just its percent sign is replaced. A backslash does not separate
    // segments, so `..\..\win` stays one name with six underscores.
    EXPECT_EQ(filesBelowSupport(), (std::vector<std::string>{
                                       "__global/_2e_2e/_2E_2E/x.enc",
                                       "__global/a/__/__/b.enc",
                                       "__global/etc/passwd.enc",
                                       "downloaded-files/______win.enc",
                                       "projects/__/__/__/escaped.enc",
                                       "projects/__/__/__/x.enc",
                                   }));
}

TEST_F(Storage, NamesAreSanitisedPerSegmentAndListedWithoutTheirSuffix) {
    ok(parse(
        R"({"action":"SAVE","namespace":"projects","projectId":"p1","key":"book/chapter 1.final","payload":1})"));
    // The space and the dot of `chapter 1.final` both become underscores before `.enc` is added,
    // so the suffix is the one dot in the file name.
    EXPECT_TRUE(fs::is_regular_file(support() / "projects/p1/book/chapter_1_final.enc"));
    // LIST must pass over both of these neighbours: a file without the record suffix, and a
    // directory that has it.
    std::ofstream(support() / "projects/p1/book/b.txt") << "not a record";
    fs::create_directories(support() / "projects/p1/book/c.enc");
    EXPECT_EQ(ok(parse(R"({"action":"LIST","path":"projects/p1/book"})")), parse(R"(["chapter_1_final"])"));

    struct Case {
        const char* in;
        const char* out;
    };
    // The number of underscores follows UTF-16 units, not bytes or characters: `ü` has two bytes
    // but gives one underscore, while the headphone emoji, a surrogate pair in UTF-16, gives two.
    // Bytes that are not UTF-8 give one each.
    for (const Case& c :
         {Case{"chapter 1.final", "chapter_1_final"}, Case{"Grüße", "Gr__e"}, Case{"🎧x", "__x"},
          Case{"..", "__"}, Case{"a-b_C9", "a-b_C9"}, Case{"\xff\xfe", "__"}})
        EXPECT_EQ(sanitiseSegment(c.in), c.out) << c.in;
}

// A damaged file must not block its key: READ answers null and logs one error naming the key, and
// the next save writes over it.
TEST_F(Storage, UnreadableRecordsReadAsAbsentAndAreReplacedByTheNextSave) {
    fs::create_directories(support() / "__global");
    std::ofstream(support() / "__global/broken.enc") << "this is not base64!";
    EXPECT_EQ(record(R"({"namespace":"__global","key":"broken"})"), nullptr);
    const auto lines = takeLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Storage [ERR] readJson error for broken: ")) << lines[0];

    // The creation time of the broken record cannot be recovered, so the new record starts at the
    // time of this save, two seconds after the start.
    clock.advance(2s);
    ok(parse(R"({"action":"SAVE","namespace":"__global","key":"broken","payload":[1]})"));
    EXPECT_EQ(record(R"({"namespace":"__global","key":"broken"})")["createdAt"], "2026-01-01T00:00:02.000Z");
}

TEST_F(Storage, ASaveKeepsTheCreationTimeOfAReadableRecordOnly) {
    using namespace std::string_literals;
    // Seeded differently from the fixture's crypto, so what it encrypts is well formed but cannot
    // be opened by the storage under test.
    CryptoService other{"otherseed", ComponentLogger("Crypto", nullptr)};
    other.init();
    // Encrypts with the fixture's own crypto, so these cases get past decryption and test how the
    // plain text is read.
    auto sealed = [&](const std::string& plain) { return crypto.encryptText(plain).value(); };
    const std::string old = "2020-05-05T05:05:05.000Z";
    const std::string fresh = "2026-01-01T00:00:03.000Z";
    struct Case {
        const char* what;
        std::string stored;  // the file's content; empty for a FIFO in its place
        std::string createdAt;
        bool logged;  // the old record is unreadable, which the log says
    };
    const Case cases[] = {
        {"a record", sealed(R"({"createdAt":")" + old + R"(","updatedAt":"x","data":[1]})"), old, false},
        {"written with escapes", sealed(R"({"created\u0041t":"2020-05-05T05\u003a05:05.000Z"})"),
         "2020-05-05T05:05:05.000Z", false},
        {"twice, the last counts", sealed(R"({"createdAt":"first","createdAt":")" + old + R"("})"), old,
         false},
        {"twice, the last not a text", sealed(R"({"createdAt":")" + old + R"(","createdAt":7})"), fresh,
         false},
        {"only inside its data", sealed(R"({"data":{"createdAt":")" + old + R"("}})"), fresh, false},
        {"null", sealed(R"({"createdAt":null})"), fresh, false},
        {"a list", sealed(R"([{"createdAt":")" + old + R"("}])"), fresh, true},
        {"a text", sealed(R"("createdAt")"), fresh, true},
        {"text after the record", sealed(R"({"createdAt":")" + old + R"("} x)"), fresh, true},
        {"a number out of range", sealed(R"({"createdAt":")" + old + R"(","n":1e999})"), fresh, true},
        {"not UTF-8", sealed("{\"createdAt\":\"" + old + "\",\"d\":\"\xff\"}"), fresh, true},
        {"empty", "", fresh, true},
        {"not base64", "this is not base64!", fresh, true},
        {"not whole blocks", "AAAAAAAAAAAAAAAAAAAA", fresh, true},
        {"another key", other.encryptText(R"({"createdAt":")" + old + R"("})").value(), fresh, true},
        {"a FIFO", "", fresh, true},
    };
    fs::create_directories(support() / "__global");
    for (const Case& c : cases) {
        const fs::path file = support() / "__global/k.enc";
        // Clears the previous case's record; otherwise `mkfifo` would fail because the name
        // exists.
        fs::remove(file);
        // The empty file and the FIFO both have an empty `stored`, so the case is told apart by
        // its name. Opening a FIFO for reading normally blocks until a writer appears, so the save
        // below must not wait for one.
        if (std::string_view(c.what) == "a FIFO")
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            std::ofstream(file, std::ios::binary) << c.stored;
        // Sets the time instead of advancing it, so that every case saves at the same instant, the
        // one `fresh` spells out.
        clock.set(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1} + 3s);
        ok(parse(R"({"action":"SAVE","namespace":"__global","key":"k","payload":"new"})"));
        const Json saved = record(R"({"namespace":"__global","key":"k"})");
        EXPECT_EQ(saved["createdAt"], c.createdAt) << c.what;
        EXPECT_EQ(saved["updatedAt"], fresh) << c.what;
        EXPECT_EQ(saved["data"], "new") << c.what;
        std::vector<std::string> errors;
        // The lines cover the SAVE and the READ after it. One error therefore means that the old
        // record was reported once and that the new one read back without complaint.
        for (const std::string& line : takeLogLines())
            if (line.starts_with("Storage [ERR] readJson error for k: ")) errors.push_back(line);
        EXPECT_EQ(errors.size(), c.logged ? 1u : 0u) << c.what;
    }
}

// The answer has one entry per item at the same index, so a bad item must give null in its place
// and must not shorten the list or fail the batch.
TEST_F(Storage, BatchReadAnswersEveryItemInOrder) {
    ok(parse(R"({"action":"SAVE","path":"__global/a","payload":"A"})"));
    const Json answer = ok(parse(
        R"({"action":"BATCH_READ","reads":[{"path":"__global/a"},"not an object",{"namespace":"__global","key":"a"},
                     {"path":"__global/missing"},{"key":5}]})"));
    ASSERT_EQ(answer.size(), 5u);
    EXPECT_EQ(answer[0]["data"], "A");
    EXPECT_EQ(answer[1], nullptr);
    EXPECT_EQ(answer[2]["data"], "A");
    EXPECT_EQ(answer[3], nullptr);
    EXPECT_EQ(answer[4], nullptr);
    const auto lines = takeLogLines();
    // The two lines belong to the text item and to the one whose key is a number. The missing
    // record also answers null but is no error, so it adds none.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](auto& l) { return l.starts_with("Bridge [ERR] BATCH_READ item: "); }),
              2);
}

TEST_F(Storage, DeleteAndClearProject) {
    ok(parse(R"({"action":"SAVE","path":"projects/p1/a","payload":1})"));
    ok(parse(R"({"action":"SAVE","path":"projects/p2/a","payload":1})"));
    fs::create_directories(support() / "downloaded-files/p1");
    std::ofstream(support() / "downloaded-files/p1/book.pdf") << "%PDF";

    EXPECT_EQ(ok(parse(R"({"action":"DELETE","path":"projects/p2/a"})")), nullptr);
    EXPECT_FALSE(fs::exists(support() / "projects/p2/a.enc"));
    // Deleting a record that is already gone gives the same answer as deleting one that exists.
    EXPECT_EQ(ok(parse(R"({"action":"DELETE","path":"projects/p2/a"})")), nullptr);

    // CLEAR_PROJECT reports a bad project id inside an answered call, which is why `ok` is used
    // here and no rejection is expected. An empty text, no payload and a lone `/` all count as a
    // missing id.
    const Json missing = parse(R"({"success":false,"error":"Missing projectId"})");
    EXPECT_EQ(ok(parse(R"({"action":"CLEAR_PROJECT","payload":""})")), missing);
    EXPECT_EQ(ok(parse(R"({"action":"CLEAR_PROJECT"})")), missing);
    EXPECT_EQ(ok(parse(R"({"action":"CLEAR_PROJECT","payload":"/"})")), missing);
    EXPECT_EQ(ok(parse(R"({"action":"CLEAR_PROJECT","payload":{"id":"p1"}})")),
              parse(R"({"success":false,"error":"payload must be a text, not an object"})"));
    // Drops the lines logged so far, because the next check compares the complete list and not
    // just the last line.
    takeLogLines();
    EXPECT_EQ(ok(parse(R"({"action":"CLEAR_PROJECT","payload":"p1"})")), parse(R"({"success":true})"));
    EXPECT_EQ(takeLogLines(),
              std::vector<std::string>{"Bridge [INF] CLEAR_PROJECT: wiped all data for project=p1"});
    // Clearing `p1` removes its records and its downloaded files. `p2` stays, and its directory
    // still exists although its one record was deleted above.
    EXPECT_FALSE(fs::exists(support() / "projects/p1"));
    EXPECT_FALSE(fs::exists(support() / "downloaded-files/p1"));
    EXPECT_TRUE(fs::exists(support() / "projects/p2"));
}

TEST_F(Storage, TheDownloadRootRecordRedirectsDownloadedFiles) {
    const fs::path chosen = dir / "chosen";
    Json save = parse(R"({"action":"SAVE","path":"__global/download_root"})");
    // The root takes effect through an ordinary save of this record; no separate call tells the
    // service about it.
    save["payload"] = {{"activePath", chosen.string()}};
    ok(save);
    ASSERT_EQ(storage.downloadRoot(), chosen);
    // Downloaded files keep the name of their last segment, so `book.pdf` has its dot and gets no
    // `.enc`. The segments before it are sanitised as in record keys: `p 1` becomes `p_1` and `..`
    // becomes `__`.
    EXPECT_EQ(storage.namespaceFilePath(StorageNamespace::downloadedFiles, "p 1/../book.pdf"),
              chosen / "p_1" / "__" / "book.pdf");
    auto written = storage.writeDownloadedFile("p1/book.pdf", "%PDF-1.7");
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, chosen / "p1/book.pdf");

    // A file from before the root was set is still found for deletion.
    fs::create_directories(support() / "downloaded-files/old");
    std::ofstream(support() / "downloaded-files/old/a.pdf") << "x";
    // The file lies below the support directory, not below the chosen root, so deletion has to
    // look in both places. The second call finds nothing and says so with false.
    EXPECT_EQ(storage.deleteDownloadedFile("old/a.pdf"), true);
    EXPECT_EQ(storage.deleteDownloadedFile("old/a.pdf"), false);

    // A record without a usable path switches the redirection off again.
    ok(parse(R"({"action":"SAVE","namespace":"__global","key":"download_root","payload":"not an object"})"));
    EXPECT_FALSE(storage.downloadRoot());
    EXPECT_EQ(storage.namespaceFilePath(StorageNamespace::staticSdkAssets, "main/../../../etc/passwd"),
              support() / "static-sdk-assets/main/__/__/__/etc/passwd");
}

TEST_F(Storage, EveryOperationFailsBeforeInit) {
    // Shares the fixture's clock and its initialised crypto, so the missing `init` is what these
    // errors are about.
    LocalStorageService cold(clock, crypto);
    EXPECT_EQ(cold.readRecord(StorageNamespace::global, "k").error().text,
              LocalStorageService::notInitialisedError);
    EXPECT_EQ(cold.writeRecord(StorageNamespace::global, "k", 1, std::nullopt).error().kind,
              StorageError::Kind::notInitialised);
    EXPECT_FALSE(cold.listKeys(StorageNamespace::global, ""));
    EXPECT_FALSE(cold.clearProject("p"));
}

// Files larger than `bytes` cannot be written while this lives: a full disk, even for root.
struct FileSizeLimit {
    rlimit saved{};
    // Without ignoring SIGXFSZ the first write past the limit would kill the test process;
    // ignored, the write fails with EFBIG, whose text is `File too large`. The limit holds for the
    // whole process, so the object should live no longer than the call under test.
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Lowers the soft limit and leaves the hard one, since an unprivileged process could not
        // raise a lowered hard limit again.
        rlimit small = saved;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // Restores the limit; SIGXFSZ stays ignored for the rest of the process.
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved); }
};

TEST_F(Storage, SaveThatCannotWriteRejectsTheCallAndKeepsTheOldRecord) {
    ok(parse(R"({"action":"SAVE","path":"projects/p1/notes","payload":"old"})"));
    // Takes the name that the second case needs for its project directory, so creating the
    // directory fails.
    std::ofstream(support() / "projects/p2") << "a file where a directory should be";
    struct Case {
        const char* what;
        const char* message;
        std::function<std::unique_ptr<FileSizeLimit>()> fault;
        const char* failure;  // part of the rejection's text
        Json afterwards;      // READ of the same address
    };
    // 4096 characters are well above the 512 bytes that the first case allows for a file.
    const std::string big(4096, 'x');
    const Case cases[] = {
        {"disk full", R"({"action":"SAVE","path":"projects/p1/notes"})",
         [] { return std::make_unique<FileSizeLimit>(512); }, "File too large", "old"},
        {"parent is a file", R"({"action":"SAVE","path":"projects/p2/notes"})", [] { return nullptr; },
         "Creation failed", nullptr},
    };
    for (const Case& c : cases) {
        Json message = parse(c.message);
        message["payload"] = big;
        std::optional<std::expected<Json, std::string>> outcome;
        {
            // The fault ends with this block, so the log checks and the READ below run with normal
            // limits. A case without a fault to set up returns null here.
            const auto fault = c.fault();
            outcome = send(message);
        }
        ASSERT_FALSE(outcome->has_value()) << c.what;
        EXPECT_NE(outcome->error().find(c.failure), std::string::npos) << c.what << ": " << outcome->error();
        const auto lines = takeLogLines();
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_TRUE(lines.back().starts_with("Bridge [ERR] SAVE: ")) << lines.back();
        // Turns the same message into a READ, which shows what the failed save left: the old value
        // for `p1`, nothing for `p2`.
        message["action"] = "READ";
        message.erase("payload");
        const Json read = ok(message);
        EXPECT_EQ(read.is_null() ? Json() : read["data"], c.afterwards) << c.what;
    }
}

TEST_F(Storage, LargeRecordsAreStoredInTheFormOfSmallOnes) {
    Json payload = Json::object();
    // Besides its length, the text has characters of two, three and four UTF-8 bytes, and a quote
    // and a newline that JSON must escape.
    payload["text"] = std::string(300'000, 'x') + "é€😀\"\n";
    payload["list"] = Json::array({1, 2.5, nullptr, Json::object()});
    Json message = parse(R"({"action":"SAVE","path":"projects/p1/big","etag":"e1"})");
    message["payload"] = payload;
    ok(message);
    // The members are added in the order in which the service writes them, because the comparison
    // is of encrypted text and another order would change it.
    Json expected = Json::object();
    expected["createdAt"] = "2026-01-01T00:00:00.000Z";
    expected["updatedAt"] = "2026-01-01T00:00:00.000Z";
    expected["etag"] = "e1";
    expected["data"] = payload;
    // Comparing whole files works because encrypting the same value again gives the same text.
    EXPECT_EQ(readWholeFile(support() / "projects/p1/big.enc"), crypto.encryptJson(expected).value());
    EXPECT_EQ(record(R"({"path":"projects/p1/big"})"), expected);

    // Saved again over itself: the old record's creation time is read in pieces, the file is the
    // same as the whole text's.
    clock.advance(1s);
    ok(message);
    expected["updatedAt"] = "2026-01-01T00:00:01.000Z";
    EXPECT_EQ(readWholeFile(support() / "projects/p1/big.enc"), crypto.encryptJson(expected).value());

    // Text that is not UTF-8 cannot be stored: the old record stays, nothing is left beside it.
    Json bad = Json::object();
    // The byte 0xFF occurs in no UTF-8 text, so encoding the record has to fail.
    bad["data"] = std::string("ok \xff");
    const auto refused = storage.writeRawRecord(StorageNamespace::projects, "p1/big", bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StorageError::Kind::sealing);
    EXPECT_NE(refused.error().text.find("UTF-8"), std::string::npos) << refused.error().text;
    EXPECT_EQ(record(R"({"path":"projects/p1/big"})"), expected);
    // One entry means that `big.enc` is alone in the directory, with no partly written file next
    // to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(support() / "projects/p1"), fs::directory_iterator()), 1);
}

TEST_F(Storage, TheSupportDirectoryIsPrivateAndAnOldInstallationIsTightened) {
    auto mode = [](const fs::path& p) {
        // Zeroed first, so a directory that does not exist yields mode 0 and fails the comparison
        // with 0700.
        struct stat st {};
        ::stat(p.c_str(), &st);
        // The mask drops the file type and keeps the permissions along with the set-id and sticky
        // bits, so a stray one of those would show as well.
        return st.st_mode & 07777;
    };
    ok(parse(R"({"action":"SAVE","path":"projects/p1/deep/er/notes","payload":1})"));
    for (const char* dir : {"", "__global", "projects", "static-sdk-assets", "downloaded-files",
                            "projects/p1", "projects/p1/deep/er"})
        EXPECT_EQ(mode(support() / dir), 0700u) << dir;

    // An installation made before: everything readable by others.
    const fs::path old = dir / "old-support";
    fs::create_directories(old / "projects/p1");
    // Set explicitly, because the mode `create_directories` gives depends on the umask of whoever
    // runs the test.
    for (const char* d : {"", "projects", "projects/p1"}) ::chmod((old / d).c_str(), 0755);
    LocalStorageService earlier(clock, crypto);
    earlier.init(old);
    // `init` must tighten the directories that exist and create the missing ones, such as
    // `__global`, just as private. The older `projects/p1` below them is not checked.
    for (const char* d : {"", "__global", "projects", "static-sdk-assets", "downloaded-files"})
        EXPECT_EQ(mode(old / d), 0700u) << d;
}

// Milliseconds are printed even when zero, which makes 24 characters. A remainder in microseconds
// extends the fraction to six digits: 42 ms and 7 µs give `.042007`, 27 characters in all.
TEST(UtcTime, MillisecondsAlwaysAndMicrosecondsOnlyWhenNotZero) {
    const auto base = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 9h + 5min + 7s;
    EXPECT_EQ(formatUtc(base), "2026-12-16T09:05:07.000Z");
    EXPECT_EQ(formatUtc(base + 42ms), "2026-12-16T09:05:07.042Z");
    EXPECT_EQ(formatUtc(base + 42ms + 7us), "2026-12-16T09:05:07.042007Z");
    EXPECT_EQ(formatUtc(base + 1ms).size(), 24u);
    EXPECT_EQ(formatUtc(base + 1us).size(), 27u);
}

}  // namespace
}  // namespace velquin
