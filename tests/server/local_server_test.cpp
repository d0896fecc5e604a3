// The server's route table, in process, against a real TLS client: where each path leads, what
// each route answers when it cannot serve, and the answers the handler gives before any route.
#include "server/local_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <fstream>
#include <thread>

#include "crypto/crypto_service.hpp"
#include "crypto/stream_session.hpp"
#include "log/app_log.hpp"
#include "storage/local_storage_service.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_client.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;

// The status line's code and the body of the one answer to `request` (sent with "Connection:
// close"), or "" when the server ends the connection without one.
std::pair<std::string, std::string> answerTo(int port, const std::string& request) {
    test::TlsClient client(port);
    if (!client.connected() || !client.write(request)) return {};
    const std::string answer = client.readAll();
    const std::size_t bodyAt = answer.find("\r\n\r\n");
    if (answer.size() < 12 || bodyAt == std::string::npos) return {};
    return {answer.substr(9, 3), answer.substr(bodyAt + 4)};
}

void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

struct Served {
    test::TempDir dir;
    test::ManualClock clock{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
    CryptoService crypto{"abcdefgh", ComponentLogger("Crypto", nullptr)};
    AppLog log{clock, logSealOf(crypto), {dir / "logs", dir / "tmp", dir / "tmp" / "app", {}}};
    boost::asio::io_context io;
    LocalStorageService storage{clock, crypto};
    StreamSessionStore sessions;
    std::optional<LocalServer> server;

    explicit Served(bool initialised = true) {
        crypto.init();
        AppLog::setCurrent(&log);
        if (initialised) {
            EXPECT_TRUE(storage.init(dir / "support"));
        }
        server.emplace(io.get_executor(), storage, sessions);
    }
    ~Served() {
        server.reset();
        AppLog::setCurrent(nullptr);
    }

    // Starts the server, runs `client` (with the port) on a thread of its own, and serves until
    // it has ended.
    void serveWhile(const std::function<void(int)>& client) {
        static const TlsIdentity identity = generateTlsIdentity().value();
        const auto port = server->start(identity);
        ASSERT_TRUE(port);
        std::thread peer([&] {
            client(*port);
            boost::asio::post(io, [this] { io.stop(); });
        });
        io.run();
        peer.join();
    }
};

TEST(LocalServerRoutes, EachPathLeadsWhereTheTableSays) {
    Served served;
    const fs::path support = served.dir / "support";
    put(support / "static-sdk-assets/b/index.html", "<h1>b</h1>");
    put(support / "static-sdk-assets/.previous-b/index.html", "<h1>old</h1>");
    put(support / "projects/my_proj/data.json", R"({"k":1})");
    put(support / "__global/g.json", R"({"g":1})");
    put(support / "downloaded-files/p/f.txt", "downloaded");
    put(served.dir / "elsewhere/any.txt", "any file");
    const std::string get = "GET ";
    const std::string tail = " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    struct Case {
        std::string request;
        const char* status;
        std::string body;
    };
    const Case cases[] = {
        {get + "/health" + tail, "200", "OK"},
        {get + "/health?x=1" + tail, "200", "OK"},
        {"HEAD /health" + tail, "200", ""},
        {get + "/nothing" + tail, "404", "Not Found"},
        {get + "/sdk" + tail, "404", "Not Found"},
        {get + "/decrypt-audio/" + tail, "404", "Not Found"},
        {get + "/sdk/b/index.html" + tail, "200", "<h1>b</h1>"},
        {get + "/sdk/b/missing.js" + tail, "404", "SDK Asset Not Found"},
        {get + "/sdk/..%2F..%2Fx" + tail, "404", "SDK Asset Not Found"},
        {get + "/sdk/.previous-b/index.html" + tail, "404", "SDK Asset Not Found"},
        {get + "/static-sdk-assets/b/index.html" + tail, "200", "<h1>b</h1>"},
        {get + "/projects/my%20proj/data.json" + tail, "200", R"({"k":1})"},
        {get + "/__global/g.json" + tail, "200", R"({"g":1})"},
        {get + "/downloaded-files/p/f.txt" + tail, "200", "downloaded"},
        {get + "/downloaded-files/..%2Fprojects/my_proj/data.json" + tail, "404", "File Not Found"},
        {get + "/__custom" + (served.dir / "elsewhere/any.txt").string() + tail, "200", "any file"},
        {get + "/__custom" + (served.dir / "elsewhere/none.txt").string() + tail, "404", "File Not Found"},
        {get + "/decrypt-audio" + tail, "400", "Missing sid or p"},
        {get + "/decrypt-audio?sid=s&p=a.enc" + tail, "403", "No decryption session"},
        // Before any route: the method, the target, the path's escapes, the preconditions.
        {"POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "405", ""},
        {"OPTIONS /anything" + tail, "204", ""},
        {get + "health" + tail, "400", "Bad Request"},
        {get + "/health%zz" + tail, "400", "Bad Request"},
        {get + "/sdk/b/index.html%00" + tail, "400", "Bad Request"},
        {"GET /health HTTP/1.1\r\nHost: x\r\nIf-Match: \"v\"\r\nConnection: close\r\n\r\n", "412",
         "Precondition Failed"},
    };
    std::vector<std::pair<std::string, std::string>> answers;
    served.serveWhile([&](int port) {
        for (const Case& c : cases) answers.push_back(answerTo(port, c.request));
    });
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].first, cases[i].status) << cases[i].request.substr(0, 70);
        EXPECT_EQ(answers[i].second, cases[i].body) << cases[i].request.substr(0, 70);
    }
}

// The page names its download root as it likes: with a trailing slash, or without, it is the same
// folder, and its files are served from it.
TEST(LocalServerRoutes, ADownloadRootIsTheSameFolderWithOrWithoutItsTrailingSlash) {
    for (const char* suffix : {"", "/", "//"}) {
        Served served;
        put(served.dir / "chosen/p/f.txt", "chosen");
        ASSERT_TRUE(served.storage.writeRecord(
            StorageNamespace::global, "download_root",
            Json{{"activePath", (served.dir / "chosen").string() + suffix}}, std::nullopt));
        served.storage.loadDownloadRoot();
        std::pair<std::string, std::string> answer;
        served.serveWhile([&](int port) {
            answer = answerTo(
                port, "GET /downloaded-files/p/f.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        });
        EXPECT_EQ(answer, (std::pair<std::string, std::string>{"200", "chosen"}))
            << "root with '" << suffix << "'";
    }
}

// A route that cannot serve (the storage is not ready) is the one server error: 500 and one log
// line with the path and the time it took; the server goes on.
TEST(LocalServerRoutes, ARouteThatFailsIsAnsweredAndLogged) {
    Served served(false);
    const std::string tail = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::vector<std::pair<std::string, std::string>> answers;
    served.serveWhile([&](int port) {
        for (const char* path : {"/sdk/b/index.html", "/decrypt-audio", "/health"})
            answers.push_back(answerTo(port, "GET " + std::string(path) + tail));
    });
    using Answer = std::pair<std::string, std::string>;
    EXPECT_EQ(answers,
              (std::vector<Answer>{
                  {"500", "Internal Server Error"}, {"500", "Internal Server Error"}, {"200", "OK"}}));
    const std::string& lines = served.log.buffered();
    EXPECT_NE(lines.find("FileServer [ERR] Error handling /sdk/b/index.html ("), std::string::npos) << lines;
    EXPECT_NE(lines.find("ms): LocalStorageService not initialized."), std::string::npos) << lines;
}

}  // namespace
}  // namespace velquin
