/*
 * Runs an HTTP client against local test servers and checks what its callers get: a response or a
 * typed error, a file on disk, progress reports. Most tests pass a coroutine to the fixture's
 * run(), which drives one io_context until it is out of work, so they read like blocking code.
 * Clients share the fixture's engine but bring their own time-outs and allowed schemes. Some tests
 * also change state outside the fixture, such as environment variables, a process limit or the
 * extra CA file, and the order of their steps matters.
 */
#include "http/app_http_client.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <fstream>

#include "core/task_group.hpp"
#include "http/http_engine.hpp"
#include "http/proxy_lookup.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace velquin {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = std::expected<HttpResponse, HttpError>;

// The order of the members counts: the engine takes the context's executor and the client takes
// the engine, so each is built after what it uses and destroyed before it. These three are new for
// each test, while one server serves the whole suite.
struct HttpClient : ::testing::Test {
    asio::io_context context;
    HttpEngine engine{context.get_executor()};
    AppHttpClient client{engine, {2s, 2s}};
    static inline test::TestServer* server = nullptr;

    static void SetUpTestSuite() { server = new test::TestServer(); }
    static void TearDownTestSuite() { delete server; }

    // Returns once the context has no work left, so an operation that leaves a timer or socket
    // pending would hold the test here. An exception from the operation is dropped by detached; it
    // leaves the outcome empty and shows up as std::bad_optional_access from value().
    Outcome run(std::function<asio::awaitable<Outcome>()> operation) {
        std::optional<Outcome> outcome;
        asio::co_spawn(
            context, [&]() -> asio::awaitable<void> { outcome = co_await operation(); }, asio::detached);
        context.run();
        // A context that ran out of work stays stopped, and the next run() on it would return at
        // once without this.
        context.restart();
        return std::move(outcome.value());
    }
    // Capturing the parameter by reference works because run() does not return before the
    // coroutine has finished with it.
    Outcome send(HttpRequest request) {
        return run([&]() { return client.request(request); });
    }
    // Returns the server's own account of the request as JSON, so tests can look at the method,
    // headers and body that really arrived. A failed request is recorded with EXPECT and gives a
    // null Json, since ASSERT cannot be used in a function that returns a value.
    Json echo(Json body, HttpHeaders headers = {}, std::string method = "POST") {
        HttpRequest request;
        request.method = std::move(method);
        request.url = server->url("/echo");
        request.headers = std::move(headers);
        request.body = std::move(body);
        auto response = send(request);
        EXPECT_TRUE(response) << response.error().message;
        return response ? Json::parse(response->body) : Json();
    }
};

TEST_F(HttpClient, StatusRulesDecideWhatFails) {
    auto ok = run([&] { return client.get(server->url("/bytes/5")); });
    // The streamed text is evaluated only when the assertion fails, so error() is not touched on a
    // result that holds a response.
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "aaaaa");

    auto missing = run([&] { return client.get(server->url("/status/404")); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, HttpError::Kind::status);
    EXPECT_EQ(missing.error().status, 404);
    EXPECT_NE(missing.error().message.find("404"), std::string::npos);

    for (long status : {201L, 302L, 404L, 500L, 503L}) {
        HttpRequest request;
        request.url = server->url("/status/" + std::to_string(status));
        request.accept = anyStatus;
        // With redirects followed, the 302 might not be the final answer, and its status could not
        // be compared.
        request.followRedirects = false;
        auto any = send(request);
        ASSERT_TRUE(any) << status;
        EXPECT_EQ(any->status, status);
    }
}

// A body read into memory stops at its limit, announced or not, encoded or not: a hostile server
// cannot fill the memory. The limit itself is no failure, and downloads stream past it.
TEST_F(HttpClient, BodiesReadIntoMemoryStopAtTheirLimit) {
    struct Case {
        const char* path;
        bool fits;
    };
    // The number in each path is the size after decoding, and that is what the limit of 1000
    // counts: 1000 passes, 1001 fails, also for a zstd body whose coded form has another length.
    const Case cases[] = {{"/bytes/1000", true},        {"/bytes/1001", false}, {"/nolength/1000", true},
                          {"/nolength/5000", false},    {"/gzip/1000", true},   {"/gzip/200000", false},
                          {"/encoded/zstd/1001", false}};
    for (const auto& c : cases) {
        auto response = run([&] { return client.get(server->url(c.path), below400, 1000); });
        if (c.fits) {
            ASSERT_TRUE(response) << c.path << ": " << response.error().message;
            EXPECT_EQ(response->body.size(), 1000u) << c.path;
            continue;
        }
        ASSERT_FALSE(response) << c.path;
        EXPECT_EQ(response.error().kind, HttpError::Kind::tooLarge) << c.path;
        EXPECT_NE(response.error().message.find("more than 1000 bytes"), std::string::npos)
            << response.error().message;
    }
    test::TempDir dir;
    auto streamed = run(
        [&] { return client.download(server->url("/nolength/5000"), dir / "file", {}, below400, nullptr); });
    ASSERT_TRUE(streamed) << streamed.error().message;
    EXPECT_EQ(fs::file_size(dir / "file"), 5000u);
    // Every request has a limit unless its caller names another.
    EXPECT_EQ(HttpRequest{}.bodyLimit, defaultBodyLimit);
}

TEST_F(HttpClient, HeadersComeOncePerNameWithEveryValue) {
    auto response = run([&] { return client.get(server->url("/twice")); });
    ASSERT_TRUE(response);
    // Searches for the lower-case name, so this also relies on how the client stores names. Both
    // values must be in that one entry, in the order they were sent.
    auto it = std::find_if(response->headers.begin(), response->headers.end(),
                           [](auto& h) { return h.first == "x-twice"; });
    ASSERT_NE(it, response->headers.end());
    EXPECT_EQ(it->second, (std::vector<std::string>{"one", "two"}));
}

TEST_F(HttpClient, RedirectsAreFollowedForGet) {
    auto response = run([&] { return client.get(server->url("/redirect")); });
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "aaa");
    EXPECT_EQ(response->header("location"), std::nullopt) << "headers are the final response's";
}

TEST_F(HttpClient, BodiesFollowTheBodyRules) {
    Json got = echo(Json::parse(R"({"a":1,"b":"x y"})"));
    EXPECT_EQ(got["headers"]["content-type"], "application/json");
    EXPECT_EQ(got["body"], R"({"a":1,"b":"x y"})");

    // A JSON string goes out as its bare text, without quotes, yet keeps the default content type.
    got = echo("plain text");
    EXPECT_EQ(got["body"], "plain text");
    EXPECT_EQ(got["headers"]["content-type"], "application/json");

    got = echo(Json::parse(R"([{"a":1},{"b":2}])"));
    EXPECT_EQ(got["body"], R"([{"a":1},{"b":2}])");

    // Form encoding applies to the values: the space becomes %20, not a plus sign, and the &
    // becomes %26 so that it does not split the field.
    got = echo(Json::parse(R"({"a":"1","b":"x y&z"})"),
               {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(got["body"], "a=1&b=x%20y%26z");

    // The lower-case header name must be recognised as well, and a JSON type other than the
    // default keeps the JSON form.
    got = echo(Json::parse(R"({"a":1})"), {{"content-type", "application/vnd.api+json"}});
    EXPECT_EQ(got["body"], R"({"a":1})");

    // With this type an array of numbers is sent as raw bytes. The echo turns each byte into a
    // character, so 255 comes back as the two UTF-8 bytes c3 bf. The explicit length 4 keeps the
    // leading zero byte from ending the string.
    got = echo(Json::parse("[0, 255, 10]"), {{"Content-Type", "application/octet-stream"}});
    EXPECT_EQ(got["body"], std::string("\x00\xc3\xbf\x0a", 4)) << "latin-1 echo of the bytes 0, 255, 10";

    // A null body means no body, so no content type is added either; the method is sent in upper
    // case whatever the caller wrote.
    got = echo(nullptr, {}, "delete");
    EXPECT_EQ(got["method"], "DELETE");
    EXPECT_EQ(got["headers"].contains("content-type"), false);
}

TEST_F(HttpClient, TimeOutsNameWhatTimedOut) {
    test::TestServer blackhole({"--blackhole"});
    // Both limits are equally short, so only the error's kind tells which of them ran out: the
    // first server never lets a connection come about, the second accepts one and then goes quiet.
    AppHttpClient impatient(engine, {300ms, 300ms});
    auto connect = run([&] { return impatient.get(blackhole.url("/x")); });
    ASSERT_FALSE(connect);
    EXPECT_EQ(connect.error().kind, HttpError::Kind::connectTimeout) << connect.error().message;

    auto stall = run([&] { return impatient.get(server->url("/stall")); });
    ASSERT_FALSE(stall);
    EXPECT_EQ(stall.error().kind, HttpError::Kind::receiveTimeout) << stall.error().message;
    EXPECT_NE(stall.error().message.find("no data for 300 ms"), std::string::npos);
}

TEST_F(HttpClient, RefusesSelfSignedCertificatesAndOtherSchemes) {
    test::TempDir dir;
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    // The exit code is asserted so that a missing openssl fails here and not later as a puzzling
    // TLS error.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 -keyout " +
                           key + " -out " + cert + " 2>/dev/null")
                              .c_str()),
              0);
    test::TestServer tls({"--tls", cert, key});
    auto response = run([&] { return client.get(tls.url("/bytes/1", "https")); });
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::tls);
    EXPECT_NE(response.error().message.find("certificate"), std::string::npos) << response.error().message;

    // The file really exists, so the refusal must come from the scheme and not from a missing
    // file.
    std::ofstream(dir / "secret.txt") << "local file";
    auto file = run([&] { return client.get("file://" + (dir / "secret.txt").string()); });
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, HttpError::Kind::invalidUrl) << file.error().message;
}

TEST_F(HttpClient, ManyRequestsAtOnceOnOneClient) {
    // An empty slot means that the coroutine never finished, an error in it that the request
    // failed; the loop at the end tells the two apart.
    std::vector<std::optional<Outcome>> outcomes(60);
    // The index is copied because the coroutines first run inside context.run(), when this loop is
    // over. Request i asks for i bytes, so a response given to the wrong request shows as a wrong
    // size.
    for (size_t i = 0; i < outcomes.size(); ++i)
        asio::co_spawn(
            context,
            [&, i]() -> asio::awaitable<void> {
                outcomes[i] = co_await client.get(server->url("/bytes/" + std::to_string(i)));
            },
            asio::detached);
    context.run();
    context.restart();
    for (size_t i = 0; i < outcomes.size(); ++i) {
        ASSERT_TRUE(outcomes[i]) << i;
        ASSERT_TRUE(*outcomes[i]) << i << ": " << (*outcomes[i]).error().message;
        EXPECT_EQ((*outcomes[i])->body.size(), i);
    }
}

TEST_F(HttpClient, DownloadsStreamToDiskAndLeaveNothingOnFailure) {
    test::TempDir dir;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    auto record = [&](std::int64_t received, std::int64_t total) { progress.emplace_back(received, total); };
    auto done = run([&] {
        return client.download(server->url("/bytes/1048576"), dir / "big.bin", {}, below400, record);
    });
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(fs::file_size(dir / "big.bin"), 1048576u);
    ASSERT_FALSE(progress.empty());
    // This body is not encoded, so the total is known and the last report has both numbers equal.
    EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>{1048576, 1048576}));

    progress.clear();
    done = run([&] {
        return client.download(server->url("/gzip/100000"), dir / "unpacked.bin", {}, below400, record);
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(fs::file_size(dir / "unpacked.bin"), 100000u) << "stored decoded";
    EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>{100000, -1}));

    auto failed = run([&] {
        return client.download(server->url("/status/404"), dir / "missing.bin", {}, below400, record);
    });
    EXPECT_FALSE(failed);
    EXPECT_FALSE(fs::exists(dir / "missing.bin"));
    // The 404 fails by its status, this one by a time-out during the transfer; neither may leave a
    // file behind.
    AppHttpClient impatient(engine, {1s, 300ms});
    failed = run(
        [&] { return impatient.download(server->url("/stall"), dir / "stalled.bin", {}, below400, record); });
    EXPECT_FALSE(failed);
    EXPECT_FALSE(fs::exists(dir / "stalled.bin"));
}

TEST_F(HttpClient, EveryContentCodingMakesTheLengthUnknown) {
    // Content-Length counts the coded bytes, the progress the decoded ones.
    test::TempDir dir;
    for (const char* coding : {"gzip", "deflate", "zstd"}) {
        std::vector<std::pair<std::int64_t, std::int64_t>> progress;
        auto record = [&](std::int64_t received, std::int64_t total) {
            progress.emplace_back(received, total);
        };
        auto done = run([&] {
            return client.download(server->url("/encoded/" + std::string(coding) + "/300000"), dir / coding,
                                   {}, below400, record);
        });
        ASSERT_TRUE(done) << coding << ": " << done.error().message;
        EXPECT_EQ(fs::file_size(dir / coding), 300000u) << coding;
        ASSERT_FALSE(progress.empty());
        // Looks at every report, not just the last, since a total taken from the header could
        // appear early and be dropped later.
        for (const auto& [received, total] : progress) EXPECT_EQ(total, -1) << coding << " at " << received;
        EXPECT_EQ(progress.back().first, 300000) << coding;
    }
}

TEST_F(HttpClient, AFailedWriteNamesItsOwnError) {
    test::TempDir dir;
    // A file size limit fails the write as a full disk would, for any user.
    ::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG, whose text,
    // File too large, is expected below.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one keeps its value, so the process may raise the
    // soft limit again without privileges. At 4096 bytes the 1048576-byte body cannot fit.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // No assertion may stand between lowering and restoring the limit: a failing ASSERT returns at
    // once and would leave every later test with the small limit.
    auto failed = run([&] {
        return client.download(server->url("/bytes/1048576"), dir / "big.bin", {}, below400, nullptr);
    });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, HttpError::Kind::io);
    EXPECT_NE(failed.error().message.find("Cannot write the downloaded file: File too large"),
              std::string::npos)
        << failed.error().message;
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
}

TEST_F(HttpClient, HttpsOnlyHoldsOnEveryRedirect) {
    // A server with a certificate the client trusts, which redirects to plain http.
    test::TempDir dir;
    const std::string d = dir.path().string();
    // The server is reached by IP address, and the certificate has to name that address as an IP
    // entry to be accepted.
    std::ofstream(dir / "ext") << "subjectAltName=IP:127.0.0.1\n";
    // Makes a CA, then a server key with its request, then the certificate signed by that CA. Each
    // step needs the files of the one before, and && stops at the first failure.
    const std::string make =
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=test-ca -days 1 -keyout ca.key"
        " -out ca.pem && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout key.pem -out req.csr"
        " && openssl x509 -req -in req.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile ext"
        " -out cert.pem";
    ASSERT_EQ(std::system((make + " 2>/dev/null >/dev/null").c_str()), 0);
    // Set on the class, not on one client, so it holds for the fixture's client as well as for the
    // strict one made below.
    ASSERT_TRUE(AppHttpClient::setExtraCaFile(dir / "ca.pem"));
    test::TestServer tls({"--tls", d + "/cert.pem", d + "/key.pem"});
    const std::string toHttp =
        tls.url("/redirect-http/" + std::to_string(server->port()) + "/bytes/3", "https");

    AppHttpClient strict(engine, {2s, 2s}, AppHttpClient::Schemes::httpsOnly);
    // This success shows that the strict client accepts the certificate, so the refusals below can
    // only be about the scheme.
    auto direct = run([&] { return strict.get(tls.url("/bytes/3", "https")); });
    ASSERT_TRUE(direct) << direct.error().message;
    EXPECT_EQ(direct->body, "aaa");
    auto followed = run([&] { return client.get(toHttp); });
    ASSERT_TRUE(followed) << "the page's client follows it: " << followed.error().message;

    struct Case {
        const char* what;
        std::function<asio::awaitable<Outcome>()> request;
    };
    HttpRequest head;
    head.method = "HEAD";
    head.url = toHttp;
    // The first three start at an https address and must be refused at the redirect; the last must
    // be refused before any redirect.
    const Case cases[] = {
        {"GET", [&] { return strict.get(toHttp); }},
        {"HEAD", [&] { return strict.request(head); }},
        {"download", [&] { return strict.download(toHttp, dir / "bundle.zip", {}, below400, nullptr); }},
        {"plain http at once", [&] { return strict.get(server->url("/bytes/3")); }},
    };
    for (const Case& c : cases) {
        auto refused = run(c.request);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error().kind, HttpError::Kind::invalidUrl)
            << c.what << ": " << refused.error().message;
        EXPECT_NE(refused.error().message.find("Not an HTTPS URL"), std::string::npos)
            << refused.error().message;
    }
    EXPECT_FALSE(fs::exists(dir / "bundle.zip"));
}

TEST_F(HttpClient, CancellingATaskAbortsItsTransfer) {
    test::TempDir dir;
    bool finished = false;
    {
        TaskGroup group(context.get_executor(), nullptr);
        // The lambda is a temporary that is gone while its coroutine still runs, so it captures
        // nothing and gets all it needs as parameters, which live in the coroutine's frame. The
        // client and the flag are passed by reference and outlive the group.
        group.spawn([](AppHttpClient& client, std::string url, fs::path file,
                       bool& finished) -> asio::awaitable<void> {
            (void)co_await client.download(url, file, {}, below400, nullptr);
            finished = true;
        }(client, server->url("/stall"), dir / "partial.bin", finished));
        // Gives the transfer time to start. 200 ms is well under the client's limits of 2 s, so
        // the abort comes from the cancelling and not from a time-out.
        context.run_for(200ms);
        group.cancelAll();
        // Cancelling only asks; the coroutine needs the context to run again to unwind and remove
        // its file.
        context.run_for(200ms);
    }
    // The context may have stopped for lack of work, so it is restarted before poll() runs
    // whatever handlers are left after the group's end.
    context.restart();
    context.poll();
    EXPECT_FALSE(finished);
    EXPECT_FALSE(fs::exists(dir / "partial.bin"));
}

// Answers every lookup with `answer`, or never when it is absent; keeps the URLs asked.
struct FakeProxyLookup : ProxyLookup {
    // Two levels give three cases: outer empty, the lookup hangs; outer set but inner empty, it
    // returns without an answer; both set, it returns that list.
    std::optional<std::optional<std::vector<std::string>>> answer;
    std::vector<std::string> asked;

    asio::awaitable<std::optional<std::vector<std::string>>> proxiesFor(std::string url) override {
        asked.push_back(url);
        if (!answer) {
            // The hour is far beyond the client's limits. As run() waits for all pending work, the
            // client must cancel a late lookup and not merely stop listening to it, or the test
            // would hang here.
            asio::steady_timer never(co_await asio::this_coro::executor, 1h);
            co_await never.async_wait(asio::use_awaitable);
        }
        co_return *answer;
    }
};

// The proxy variables for one test, gone afterwards.
struct ProxyEnvironment {
    ProxyEnvironment(const char* proxy, const char* exceptions) {
        ::setenv("http_proxy", proxy, 1);
        // setenv() needs a real string, so null means that no_proxy is left as it is.
        if (exceptions != nullptr) ::setenv("no_proxy", exceptions, 1);
    }
    ~ProxyEnvironment() {
        ::unsetenv("http_proxy");
        ::unsetenv("no_proxy");
    }
};

TEST_F(HttpClient, ThePlatformsProxyAnswerWinsAndTheEnvironmentIsTheFallback) {
    FakeProxyLookup lookup;
    // The lookup belongs to the engine, so it also answers for the client made next.
    engine.setProxyLookup(&lookup);
    AppHttpClient quick(engine, {500ms, 2s});
    const std::string url = server->url("/bytes/3");
    // Nothing listens on port 9 (discard): a request sent there fails to connect.
    const char* closedProxy = "http://127.0.0.1:9";
    auto get = [&] { return run([&] { return quick.get(url); }); };
    {
        ProxyEnvironment environment(closedProxy, nullptr);
        // The environment names a closed proxy, so success proves that the platform's direct
        // answer was taken.
        lookup.answer = std::vector<std::string>{"direct://"};
        auto direct = get();
        ASSERT_TRUE(direct) << direct.error().message;
        EXPECT_EQ(direct->body, "aaa");
        // Asked about the server alone, never its path.
        EXPECT_EQ(lookup.asked, std::vector<std::string>{server->url("/")});

        // No answer, or none in time: the environment's proxy applies.
        lookup.answer = std::optional<std::vector<std::string>>();
        // The type is spelled out above because plain nullopt would empty the outer optional, and
        // the lookup would hang instead of returning without an answer.
        auto unanswered = get();
        ASSERT_FALSE(unanswered);
        EXPECT_EQ(unanswered.error().kind, HttpError::Kind::connection) << unanswered.error().message;
        // A list with just an ftp proxy must not end in a direct connection, which would succeed
        // with this server.
        lookup.answer =
            std::optional<std::vector<std::string>>(std::vector<std::string>{"ftp://127.0.0.1:21"});
        EXPECT_FALSE(get());
        lookup.answer.reset();
        auto late = get();
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error().kind, HttpError::Kind::connection) << late.error().message;
    }
    {
        // The environment's exceptions do not overrule the platform's proxy.
        ProxyEnvironment environment("", "127.0.0.1");
        // The exception covers the server's own address, so obeying it would connect directly and
        // succeed. The failure at port 9 shows that the platform's proxy was used.
        lookup.answer = std::vector<std::string>{closedProxy};
        auto proxied = get();
        ASSERT_FALSE(proxied);
        EXPECT_EQ(proxied.error().kind, HttpError::Kind::connection) << proxied.error().message;
        EXPECT_NE(proxied.error().message.find("port 9"), std::string::npos) << proxied.error().message;
    }
    // The proxy variables are gone with the block above, so this time no answer leads to a direct
    // connection.
    lookup.answer = std::optional<std::vector<std::string>>();
    auto fallback = get();
    ASSERT_TRUE(fallback) << fallback.error().message;
}

}  // namespace
}  // namespace velquin
