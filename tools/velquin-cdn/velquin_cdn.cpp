// velquin-cdn: serves a directory over HTTPS on 127.0.0.1 the way the client's CDN does, for
// demos, tests and portal developers trying their bundles locally. See docs/velquin-cdn.md.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "core/atomic_file.hpp"
#include "core/percent_encoding.hpp"
#include "tools/velquin-cdn/cdn_certificate.hpp"
#include "tools/velquin-cdn/cdn_rules.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using asio::ip::tcp;

namespace {

struct Options {
    fs::path root;
    // 0 lets the system choose a free port; the start line printed by main shows the one in use.
    unsigned short port = 0;
    // Receives the authority's certificate alone, without the server's key.
    std::optional<fs::path> caOut;
    std::optional<fs::path> certDir;
    std::optional<fs::path> rules;
    std::optional<fs::path> signKey;
};

std::mutex outputMutex;

// Connection threads share std::cout, so the mutex keeps lines whole. std::endl flushes each one,
// so a program reading through a pipe sees it at once.
void logLine(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::cout << line << std::endl;
}

// A file without an extension counts as JSON. The comparison is case-sensitive: "logo.PNG" gets
// application/octet-stream.
std::string contentTypeOf(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext.empty() || ext == ".json") return "application/json";
    if (ext == ".zip") return "application/zip";
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "application/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    return "application/octet-stream";
}

// The file below the root that a request path names; nullopt for paths that climb out.
std::optional<fs::path> fileFor(const fs::path& root, std::string_view path) {
    fs::path file = root;
    // Decoding comes before splitting, so "%2e%2e" is caught as ".." and "%2F" separates segments
    // like a plain slash.
    const std::string decoded = velquin::percentDecode(path);
    for (std::size_t start = 0; start < decoded.size();) {
        const std::size_t end = std::min(decoded.find('/', start), decoded.size());
        const std::string segment = decoded.substr(start, end - start);
        if (segment == "..") return std::nullopt;
        // Empty and "." segments are skipped: "/a//./b" gives root/a/b, and "/" gives the root
        // itself.
        if (!segment.empty() && segment != ".") file /= segment;
        start = end + 1;
    }
    return file;
}

// Size and modification time, as the usual CDNs and nginx form their ETags.
std::string etagOf(const struct stat& st) {
    // Both parts are hexadecimal, the time in nanoseconds: 4096 bytes modified at second 1 give
    // "1000-3b9aca00", quotes included.
    char text[64];
    std::snprintf(text, sizeof text, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ULL +
                      static_cast<unsigned long long>(st.st_mtim.tv_nsec));
    return text;
}

// A signature for `archive` made with the minisign tool, whose trusted comment names the entry
// (the archive's name without its extension) and the archive's modification time, so that a
// replaced archive is signed as newer. Empty when minisign fails.
std::string signedByMinisign(const fs::path& key, const fs::path& archive, const struct stat& st) {
    // Several connections may ask for signatures at once; process id and counter give each call
    // its own output file.
    static std::atomic<unsigned> counter{0};
    const fs::path out = fs::temp_directory_path() / ("velquin-cdn-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(++counter) + ".minisig");
    const std::string comment = "name=" + archive.stem().string() +
                                " timestamp=" + std::to_string(static_cast<long long>(st.st_mtim.tv_sec));
    std::vector<std::string> args = {"minisign",       "-S", "-s",         key.string(), "-m",
                                     archive.string(), "-x", out.string(), "-t",         comment};
    // The pointers refer to the strings in args, which must stay unchanged until the spawn. The
    // list ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading from standard input ends at once instead of waiting on the terminal, and minisign's
    // normal output stays out of the request log. Its error output is still shown.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Stays -1 when the spawn fails, so only a minisign that ran and exited with 0 has its output
    // read.
    int status = -1;
    if (posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ) == 0)
        ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::string text;
    if (status == 0)
        if (auto read = velquin::readWholeFile(out)) text = std::move(*read);
    std::error_code ignored;
    fs::remove(out, ignored);
    if (text.empty()) std::cerr << "velquin-cdn: minisign could not sign " << archive << '\n';
    return text;
}

// Answers one request: looks up the path's rule, finds or signs the file, settles the status, then
// builds and sends the response. `st` is shared by these steps and must end up describing the
// file, or the signed archive, that the ETag stands for. Throwing is how a connection gets cut;
// serveConnection catches it.
template <class Stream>
void answer(Stream& stream, const http::request<http::empty_body>& request, const Options& options,
            velquin::cdn::CdnRules& rules) {
    const std::string_view target = request.target();
    // The query plays no part in choosing rule or file: "/app.zip?v=2" is handled as "/app.zip".
    const std::string path(target.substr(0, target.find('?')));
    const velquin::cdn::PathRule rule = rules.lookup(path);
    if (rule.delay.count() > 0) std::this_thread::sleep_for(rule.delay);

    auto file = fileFor(options.root, path);
    struct stat st {};
    // A folder's page, as web servers answer for a built portal's folder.
    if (file && ::stat(file->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) *file /= "index.html";
    std::string body;
    // Checked again because the path may now point to index.html inside the folder; `st` then
    // holds that file's size and time.
    bool found = file && ::stat(file->c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (found) {
        auto read = velquin::readWholeFile(*file);
        found = read.has_value();
        if (found) body = std::move(*read);
    }
    // With --sign-key, an archive without a signature file of its own gets one made on request.
    if (!found && file && options.signKey && file->extension() == ".minisig") {
        // Dropping the last extension gives the archive: "app.zip.minisig" leads to "app.zip",
        // which is signed with "name=app". `st` now describes the archive, so the signature's ETag
        // changes when the archive does.
        const fs::path archive = fs::path(*file).replace_extension();
        if (::stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            body = signedByMinisign(*options.signKey, archive, st);
            found = !body.empty();
        }
    }
    const std::string etag = found ? etagOf(st) : "";
    const std::string ifNoneMatch(request[http::field::if_none_match]);

    // The whole If-None-Match header must equal the ETag for a 304. A rule's redirect overrides
    // this result, and a rule's status overrides both, though the Location header is still set.
    int status = !found ? 404 : (!ifNoneMatch.empty() && ifNoneMatch == etag) ? 304 : 200;
    if (rule.redirect) status = 302;
    if (rule.status) status = *rule.status;
    http::response<http::string_body> response(static_cast<http::status>(status), request.version());
    response.keep_alive(request.keep_alive());
    if (rule.redirect) response.set(http::field::location, *rule.redirect);
    // A rule's status of 500 on an existing file sends the text "status 500" instead of the file,
    // but the ETag stays.
    const bool withFile = found && status >= 200 && status < 300;
    if (found && !rule.noEtag) response.set(http::field::etag, etag);
    if (withFile) {
        response.set(http::field::content_type, contentTypeOf(*file));
        response.body() = std::move(body);
    } else if (status != 304 && status != 204) {
        response.set(http::field::content_type, "text/plain");
        response.body() = status == 404 ? "Not Found" : "status " + std::to_string(status);
    }
    // Sets Content-Length from the complete body, so it must run before the broken rule halves the
    // body below.
    response.prepare_payload();
    // Logged before sending, so answers that are cut off appear too. "inm" is the client's
    // If-None-Match, or "-" when it sent none.
    logLine(std::string(request.method_string()) + " " + std::string(target) + " " + std::to_string(status) +
            " inm=" + (ifNoneMatch.empty() ? "-" : ifNoneMatch));

    // HEAD gets the same headers as GET, the length of the body included, but no body.
    if (request.method() == http::verb::head) {
        http::response_serializer<http::string_body> serializer(response);
        http::write_header(stream, serializer);
        return;
    }
    if (rule.broken && response.body().size() > 1) {
        // The whole length is announced but only half of the body arrives.
        response.body().resize(response.body().size() / 2);
        http::response_serializer<http::string_body> serializer(response);
        http::write_header(stream, serializer);
        asio::write(stream, asio::buffer(response.body()));
        // Leaves serveConnection's loop without a TLS shutdown. With a 1000-byte body the client
        // was promised 1000 bytes and received 500.
        throw std::runtime_error("broken on purpose");
    }
    http::write(stream, response);
}

// Runs on a thread of its own for each connection, so a rule's delay holds up just this client. An
// exception must not leave the function, as that would end the whole process.
void serveConnection(tcp::socket socket, asio::ssl::context& tls, const Options& options,
                     velquin::cdn::CdnRules& rules) {
    try {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
        stream.handshake(asio::ssl::stream_base::server);
        // Lives outside the loop because a read may take in bytes of the next request, which the
        // following round needs.
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::empty_body> request;
            http::read(stream, buffer, request);
            answer(stream, request, options, rules);
            if (!request.keep_alive()) break;
        }
        // The peer may already have closed its side, so the result of the shutdown doesn't matter.
        boost::system::error_code ignored;
        stream.shutdown(ignored);
    } catch (const std::exception&) {
        // The client went away or the rules cut the connection: nothing to report.
    }
}

int usage() {
    std::cerr << "usage: velquin-cdn --root DIR [--port N] [--ca-out FILE] [--cert-dir DIR] [--rules FILE] "
                 "[--sign-key FILE]\n";
    return 2;
}

// Where the certificates are kept between starts by default: the user's state directory (XDG).
fs::path defaultCertDir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return fs::path(state) / "velquin-cdn";
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr && home[0] == '/' ? home : "/tmp") / ".local" / "state" / "velquin-cdn";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Every option takes a value, so an option in last place, "--help" included, leads to the
        // usage text.
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--root")
            options.root = value;
        else if (arg == "--port")
            options.port = static_cast<unsigned short>(std::stoi(value));
        else if (arg == "--ca-out")
            options.caOut = value;
        else if (arg == "--cert-dir")
            options.certDir = value;
        else if (arg == "--rules")
            options.rules = value;
        else if (arg == "--sign-key")
            options.signKey = value;
        else
            return usage();
    }
    if (options.root.empty() || !fs::is_directory(options.root)) return usage();

    auto certificates =
        velquin::cdn::keptCdnCertificates(options.certDir.value_or(defaultCertDir()) / "certificates.pem");
    if (!certificates) {
        std::cerr << "velquin-cdn: " << certificates.error().text << '\n';
        return 1;
    }
    if (options.caOut) {
        // Written on every start, also when the kept certificates are reused, so the file matches
        // the authority in use.
        if (auto ec = velquin::writeFileAtomically(*options.caOut, certificates->caPem)) {
            std::cerr << "velquin-cdn: cannot write " << *options.caOut << ": " << ec.message() << '\n';
            return 1;
        }
    }
    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.use_certificate_chain(asio::buffer(certificates->serverCertificatePem));
    tls.use_private_key(asio::buffer(certificates->serverKeyPem), asio::ssl::context::pem);

    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port));
    velquin::cdn::CdnRules rules(options.rules);
    // The acceptor is already listening here, so a script may connect as soon as it reads this
    // line. The port is asked of the socket because options.port may be 0.
    logLine("velquin-cdn: serving " + fs::absolute(options.root).string() +
            " at https://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()));
    for (;;) {
        tcp::socket socket(io);
        acceptor.accept(socket);
        // The threads are detached and hold references to tls, options and rules, which live in
        // main; the accept loop has no normal exit, which keeps them alive.
        std::thread(serveConnection, std::move(socket), std::ref(tls), std::cref(options), std::ref(rules))
            .detach();
    }
}
