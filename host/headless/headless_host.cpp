#include "host/headless/headless_host.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "core/channels.hpp"
#include "core/host_protocol.hpp"
#include "core/json_stream.hpp"
#include "host/platform/native_channels.hpp"
#include "host/platform/proxy_resolver.hpp"
#include "host/platform/url_launcher.hpp"
#include "runtime/app.hpp"

namespace velquin::host {

namespace asio = boost::asio;

namespace {

// Standard output carries the protocol: one JSON object per line, never interleaved.
void emitLine(const Json& object) {
    static std::mutex mutex;
    const std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

Json answerLine(const Json& id, const char* kind, Json value) {
    Json line = Json::object();
    line["id"] = id;
    line[kind] = std::move(value);
    return line;
}

// One line of standard input, read a character at a time for the parser, so that a large line is
// never held whole beside its value. Keeps its first bytes and its length for the answer to a line
// that is not JSON. Reader thread.
class InputLine : public JsonCharSource {
  public:
    static constexpr std::size_t shownBytes = 256;

    int next() override {
        if (ended_) return eof;
        const int c = getc_unlocked(stdin);
        if (c == eof || c == '\n') {
            ended_ = true;
            inputEnded_ = c == eof;
            return eof;
        }
        ++length_;
        if (prefix_.size() < shownBytes) prefix_.push_back(static_cast<char>(c));
        if (c != ' ' && c != '\t' && c != '\r') blank_ = false;
        return c;
    }
    // Reads what the parser left of the line.
    void skipRest() {
        while (next() != eof) {
        }
    }
    bool blank() const { return blank_; }
    bool inputEnded() const { return inputEnded_; }
    // The line itself, or its first bytes (whole UTF-8 sequences) and its length.
    std::string shown() const {
        if (length_ <= shownBytes) return prefix_;
        std::size_t cut = prefix_.size();
        while (cut > 0 && (static_cast<unsigned char>(prefix_[cut]) & 0xC0) == 0x80) --cut;
        return prefix_.substr(0, cut) + "… (" + std::to_string(length_) + " bytes)";
    }

  private:
    static constexpr int eof = std::char_traits<char>::eof();
    std::string prefix_;
    std::size_t length_ = 0;
    bool blank_ = true;
    bool ended_ = false;
    bool inputEnded_ = false;
};

// The session on the host's own thread: requests in flight and the end of input.
struct Session {
    asio::io_context loop;
    asio::executor_work_guard<asio::io_context::executor_type> work{loop.get_executor()};
    ChannelEndpoint endpoint{[this](std::function<void()> fn) { asio::post(loop, std::move(fn)); }};
    std::unique_ptr<App> app;
    int inFlight = 0;
    bool inputEnded = false;
    // The start-up work (configuration, bundles) also counts as in flight until its last report.
    bool startupReported = false;

    // Main thread. `shown` is what the answer to a line that is not JSON shows of it.
    void request(std::expected<Json, JsonError> text, const std::string& shown) {
        if (!text) {
            // A line refused for its depth is not echoed: it is long and says nothing.
            emitLine(answerLine(
                nullptr, "error",
                "Not JSON: " + (text.error().kind == JsonError::Kind::tooDeep ? text.error().text : shown)));
            return;
        }
        Json& parsed = *text;
        const bool valid = parsed.is_object() && parsed.contains("args") && parsed["args"].is_array();
        if (!valid) {
            emitLine(answerLine(nullptr, "error", std::string("Expected {\"id\":…,\"args\":[…]}")));
            return;
        }
        const Json id = parsed.contains("id") ? parsed["id"] : Json();
        ++inFlight;
        wire::invoke(
            app->channels(), protocol::HeadlessCall{std::move(parsed["args"])},
            [this](std::function<void()> fn) { asio::post(loop, std::move(fn)); },
            [this, id](wire::Outcome<Json> answer) {
                if (answer)
                    emitLine(answerLine(id, "result", std::move(*answer)));
                else
                    emitLine(answerLine(id, "error",
                                        answer.error().text.empty() ? "Not available" : answer.error().text));
                --inFlight;
                finishIfDone();
            });
    }

    void finishIfDone() {
        if (!inputEnded || inFlight > 0 || !startupReported || !app) return;
        app.reset();  // lets queued work run and writes the log
        work.reset();
    }
};

// The page's events and the start-up report become lines on standard output.
void registerPageChannel(Session& session) {
    wire::MessageTable<protocol::HeadlessPageChannel> table;
    table.on<protocol::PageEvent>([](protocol::PageEvent event, auto done) {
        Json line = Json::object();
        line["event"] = std::move(event.value);
        emitLine(line);
        done();
    });
    table.on<protocol::HeadlessReport>([&session](protocol::HeadlessReport report, auto done) {
        if (!report.value.is_object()) return done.notImplemented();
        emitLine(report.value);
        done();  // answered first: finishing stops the library
        if (report.value.value("event", "") == "bundles") {
            session.startupReported = true;
            session.finishIfDone();
        }
    });
    std::move(table).serve(session.endpoint);
}

void registerSaveDialog(ChannelEndpoint& endpoint) {
    // No one is there to choose a path: the save dialog counts as cancelled. Tests of development
    // builds name the "chosen" path in VELQUIN_SAVE_DIALOG_ANSWER (unset or empty: cancelled).
    wire::MessageTable<protocol::SaveDialogChannel> table;
    table.on<protocol::ChooseSavePath>([](auto, wire::Respond<Json> reply) {
        Json chosen;
#if VELQUIN_DEV_OVERRIDES
        const char* answer = std::getenv("VELQUIN_SAVE_DIALOG_ANSWER");
        if (answer != nullptr && answer[0] != '\0') chosen = answer;
#endif
        reply(chosen);
    });
    std::move(table).serve(endpoint);
}

}  // namespace

int runHeadless() {
    // No GLib main loop runs here: lookups get a thread of their own.
    ProxyResolver proxies(ProxyResolver::Context::ownThread);
    Session session;
    proxies.registerChannel(session.endpoint);
    registerDeviceSecurityChannel(session.endpoint);
    registerUrlLauncherChannel(session.endpoint, LaunchStyle::blocking);
    // No wakelock_channel: there is no display to keep awake, so it answers not-implemented.
    registerPageChannel(session);
    registerSaveDialog(session.endpoint);

    std::thread reader;
    App::Options options;
    options.headlessBridge = true;
    const std::string supportDir = options.paths.supportDir.string();
    options.started = [&](const std::optional<std::string>& localServerUrl) {
        Json line = Json::object();
        line["event"] = "started";
        line["localServerUrl"] = localServerUrl ? Json(*localServerUrl) : Json();
        line["supportDir"] = supportDir;
        emitLine(line);
        // Requests are read only now, so that none arrives before they can be served.
        asio::post(session.loop, [&] {
            reader = std::thread([&] {
                for (bool more = true; more;) {
                    InputLine line;
                    auto parsed = parseJson(line);
                    line.skipRest();
                    more = !line.inputEnded();
                    if (line.blank()) continue;
                    std::string shown = parsed ? std::string() : line.shown();
                    asio::post(session.loop,
                               [&session, parsed = std::move(parsed), shown = std::move(shown)]() mutable {
                                   session.request(std::move(parsed), shown);
                               });
                }
                asio::post(session.loop, [&session] {
                    session.inputEnded = true;
                    session.finishIfDone();
                });
            });
        });
    };
    session.app = App::start(session.endpoint, std::move(options));
    session.loop.run();
    if (reader.joinable()) reader.join();
    return 0;
}

}  // namespace velquin::host
