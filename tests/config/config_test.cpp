/*
 * Checks how configuration is read from JSON, how app parameters are merged into a URL, and how a
 * coroutine waits on an Observable. The parsing tests run tables of documents, in which an empty
 * optional stands for an absent value or a refused document. The Observable tests poll an
 * io_context by hand, so that they can look at the state between two steps of the waiting
 * coroutine.
 */
#include <gtest/gtest.h>

#include "config/app_params.hpp"
#include "config/app_variant.hpp"
#include "config/global_config.hpp"
#include "core/atomic_file.hpp"
#include "core/observable.hpp"
#include "sdk/sdk_entry.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace velquin {
namespace {

TEST(AppVariant, ReadsTheAssetAndFallsBackToProductionOnAnyFault) {
    struct Case {
        const char* asset;  // nullptr: no asset file
        std::optional<std::string> projectId;
        std::vector<std::pair<std::string, std::string>> servers;
    };
    // An empty project id is kept and differs from an absent one. A server address that is not a
    // text discards the whole asset, valid project id included, whereas a "devServers" that is not
    // an object is ignored and the id stays.
    const std::vector<Case> cases = {
        {R"({"fixedProjectId":"p-7"})", "p-7", {}},
        {R"({"fixedProjectId":""})", "", {}},
        {R"({"devServers":{"main":"http://localhost:5173","shop":"http://localhost:5174"}})",
         std::nullopt,
         {{"main", "http://localhost:5173"}, {"shop", "http://localhost:5174"}}},
        {R"({"fixedProjectId":42})", std::nullopt, {}},
        {R"({"fixedProjectId":"p","devServers":{"main":7}})", std::nullopt, {}},
        {R"({"devServers":{}})", std::nullopt, {}},
        {R"({"devServers":"nope","fixedProjectId":"p"})", "p", {}},
        {"[1,2]", std::nullopt, {}},
        {"{broken", std::nullopt, {}},
        {nullptr, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        if (c.asset) {
            // The write returns an error value, so false means that the file was written.
            ASSERT_FALSE(writeFileAtomically(dir / "app_variant.json", c.asset));
        }
        AppVariant variant(dir / "app_variant.json");
        variant.load();
        const std::string label = c.asset ? c.asset : "(missing)";
        EXPECT_EQ(variant.fixedProjectId(), c.projectId) << label;
        EXPECT_EQ(variant.devServers(), c.servers) << label;
        EXPECT_EQ(variant.isDevMode(), !c.servers.empty()) << label;
    }
}

TEST(SdkEntry, IdAndPathsComeFromTheFirstKeyPresent) {
    struct Case {
        const char* object;
        const char* id;
        const char* mainFile;
        const char* folder;
    };
    // The id is taken from "id", then from the last part of "local_path", then from "main_file". A
    // null id counts as absent, and so does the empty part after a trailing slash:
    // "static-sdk-assets/" with "m.html" gives the id "m.html". Without "main_file" the file is
    // index.html.
    const Case cases[] = {
        {R"({"local_path":"static-sdk-assets/main"})", "main", "index.html", "main"},
        {R"({"id":"shop","local_path":"static-sdk-assets/s1","main_file":"app.html"})", "shop", "app.html",
         "s1"},
        {R"({"main_file":"start.html"})", "start.html", "start.html", ""},
        {R"({"local_path":"static-sdk-assets/","main_file":"m.html"})", "m.html", "m.html", ""},
        {R"({"id":null,"local_path":"a/b"})", "b", "index.html", "b"},
        {"{}", "", "index.html", ""},
    };
    for (const auto& c : cases) {
        const SdkEntry entry = SdkEntry::fromJson(Json::parse(c.object));
        EXPECT_EQ(entry.id, c.id) << c.object;
        EXPECT_EQ(entry.mainFile, c.mainFile) << c.object;
        EXPECT_EQ(entry.bundleFolder(), c.folder) << c.object;
    }
    const auto joined =
        SdkEntry::fromJson(Json::parse(R"({"remote_cdn_url":"https://cdn.x","remote_path":"b/m.zip"})"));
    EXPECT_EQ(joined.remoteUrl(), "https://cdn.xb/m.zip");  // joined as they are
}

// One bad entry refuses the whole document instead of being skipped, while a document without an
// SDK list is valid and has 0 entries.
TEST(GlobalConfig, OnlyValidDocumentsGiveAConfiguration) {
    const std::pair<const char*, std::optional<std::size_t>> cases[] = {
        {R"({"id":"x","all_flutter_sdks":[{"id":"a"},{"local_path":"p/b"}]})", 2},
        {R"({"base_api_urls":["u"]})", 0},
        {R"({"id":5})", std::nullopt},
        {R"({"all_flutter_sdks":{}})", std::nullopt},
        {R"({"all_flutter_sdks":[1]})", std::nullopt},
        {R"({"all_flutter_sdks":[{"remote_path":3}]})", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& [document, count] : cases) {
        const auto config = GlobalConfig::fromDocument(Json::parse(document));
        // Stops the test on a mismatch, so that *count below is read only when it holds a value.
        ASSERT_EQ(config.has_value(), count.has_value()) << document;
        if (config) {
            EXPECT_EQ(config->sdks.size(), *count) << document;
        }
    }
}

TEST(AppParams, MergeIntoTheQueryInOrderAndReplaceTheirNamesakes) {
    const ComponentLogger log("Test");
    const AppParams params = {{"bundleId", "a.b"}, {"platform", "linux"}, {"osVersion", "Linux 6.1 #1"}};
    EXPECT_EQ(appendAppParams("https://h/p/doc", params, log),
              "https://h/p/doc?bundleId=a.b&platform=linux&osVersion=Linux+6.1+%231");
    // A parameter already in the query is replaced where it stands, and the others follow at the
    // end. The query is decoded and written anew, so the untouched k=v%20w comes out as k=v+w.
    EXPECT_EQ(appendAppParams("https://h/doc?platform=x&k=v%20w", params, log),
              "https://h/doc?platform=linux&k=v+w&bundleId=a.b&osVersion=Linux+6.1+%231");
    EXPECT_EQ(appendAppParams("https://h/doc", {}, log), "https://h/doc");
    // A URL that cannot be parsed, here for want of a scheme or for a bad percent escape, comes
    // back unchanged.
    EXPECT_EQ(appendAppParams("no scheme here", params, log), "no scheme here");
    EXPECT_EQ(appendAppParams("https://h/doc?bad=%zz", params, log), "https://h/doc?bad=%zz");
}

TEST(Observable, WaitUntilReturnsOnceThePredicateHolds) {
    boost::asio::io_context io;
    Observable<int> value(0);
    bool done = false;
    // The lambda takes its references as parameters, which are copied into the coroutine. Captures
    // would live in the temporary lambda object, gone before the coroutine first runs.
    boost::asio::co_spawn(
        io,
        [](Observable<int>& v, bool& d) -> boost::asio::awaitable<void> {
            co_await waitUntil(v, [](int x) { return x >= 2; });
            d = true;
        }(value, done),
        boost::asio::detached);
    // Runs the coroutine up to its wait, so that the values set below arrive as changes: 1 must
    // leave it waiting and 2 must end it.
    io.poll();
    boost::asio::post(io, [&] { value.set(1); });
    io.poll();
    EXPECT_FALSE(done);
    boost::asio::post(io, [&] { value.set(2); });
    io.poll();
    EXPECT_TRUE(done);
}

// The other ends of a wait: the caller's own event, and the task's cancellation; the waiter
// resumes after the setter that woke it has returned, and listens no more.
TEST(Observable, WaitUntilEndsOnTheCallersEventOrCancellation) {
    boost::asio::io_context io;
    Observable<int> value(0);
    Completion<void> wake;
    int ended = 0;
    // This coroutine does use captures, so `wait` must outlive every coroutine started from it.
    const auto wait = [&]() -> boost::asio::awaitable<void> {
        // The last argument receives a completion that ends the wait without the predicate
        // holding; the test keeps it in `wake`.
        co_await waitUntil(
            value, [](int x) { return x >= 2; }, [&](Completion<void> w) { wake = w; });
        ++ended;
    };
    boost::asio::co_spawn(io, wait(), boost::asio::detached);
    io.poll();
    ASSERT_TRUE(wake);
    wake();
    EXPECT_EQ(ended, 0) << "resumed inside the call that woke it";
    io.poll();
    EXPECT_EQ(ended, 1);
    // If the ended wait still listened, the 2 could resume it and spoil the final count. Going
    // back to 0 keeps the next wait from finding its predicate already true.
    value.set(2);  // nobody listens now
    value.set(0);

    boost::asio::cancellation_signal cancel;
    boost::asio::co_spawn(io, wait(),
                          boost::asio::bind_cancellation_slot(cancel.slot(), boost::asio::detached));
    // The first coroutine left the context without work, which stopped it; until a restart, poll
    // would run nothing.
    io.restart();
    io.poll();
    cancel.emit(boost::asio::cancellation_type::terminal);
    io.restart();
    io.poll();
    // The count rises only if waitUntil returns normally on cancellation; an exception would skip
    // the increment.
    EXPECT_EQ(ended, 2);
}

}  // namespace
}  // namespace velquin
