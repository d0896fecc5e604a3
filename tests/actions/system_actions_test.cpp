/*
 * Sends device and system actions through the bridge's dispatcher and compares the answers and log
 * lines with exact texts. Platform channels are fakes that run their handlers at once, and a test
 * sets, replaces or removes a handler to play a platform that works, fails or lacks the feature.
 * Ending the process and flushing the log only add entries to one shared list, which shows their
 * order, while time moves only when a test advances the clock. RUN_COMMAND is the exception to the
 * fakes, as it starts real child processes.
 */
#include <fstream>

#include "actions/action_services.hpp"
#include "actions/action_table.hpp"
#include "core/host_channels.hpp"
#include "core/task_group.hpp"
#include "device/child_process.hpp"
#include "device/device_info.hpp"
#include "device/exit_timer.hpp"
#include "support/bridge_fixture.hpp"

namespace velquin {
namespace {

using test::parse;

// The device and system actions over fake host channels, a manual clock and a process end that
// only records its status.
struct DeviceActions : test::BridgeFixture {
    // Runs the work inside the call that hands it over, so a handler has answered without a turn
    // of the context.
    ChannelEndpoint host{[](std::function<void()> fn) { fn(); }};
    HostChannels hostChannels{host, context.get_executor()};
    // The temporary directory stands in for the root of the file system, and the second path names
    // a file that no test creates.
    DeviceInfoService info{{dir.path(), dir / "no-machine-id", "com.example.test"}};
    TaskGroup reapers{context.get_executor(), [](std::exception_ptr) {}};
    // Declared after `reapers`, which it is given, so it is destroyed first.
    ChildProcesses children{context.get_executor(), reapers};
    std::vector<std::string> ended;  // what happened at the end: "flushed", "exit <status>"
    ExitTimer exitTimer{clock, [this](int status) { ended.push_back("exit " + std::to_string(status)); }};
    std::optional<std::string> serverUrl;
    ActionServices deviceServices;
    std::vector<Json> launched;

    void SetUp() override {
        BridgeFixture::SetUp();
        deviceServices.host = &hostChannels;
        deviceServices.deviceInfo = &info;
        deviceServices.children = &children;
        deviceServices.exitTimer = &exitTimer;
        // Reads the member at each call, so a test can set the address after the actions are
        // registered and see the change.
        deviceServices.localServerUrl = [this] { return serverUrl; };
        deviceServices.fixedProjectId = [] { return std::optional<std::string>("p-fixed"); };
        // Writes to the same list as the exit timer's callback, which lets a test check that the
        // flush comes before the exit.
        deviceServices.flushLog = [this] { ended.push_back("flushed"); };
        registerActions(actions, deviceServices, std::array{ActionGroup::device, ActionGroup::system});
        makeDispatcher();
    }

    // `channel` answers each method with `result`.
    void answer(const std::string& channel, MethodResult result) {
        // The handler keeps its own copy of the result and gives it for every method. Setting a
        // handler again for the same channel replaces the one before.
        host.setHandler(channel, [result](const std::string&, const Json&, Reply reply) { reply(result); });
    }
};

TEST_F(DeviceActions, ExitAppAnswersAtOnceAndEndsWithTheLoggedLineOnDisk) {
    struct Case {
        const char* payload;
        const char* answer;
        int firesAfterMs;
        const char* ended;
    };
    // The answer repeats the request as whole numbers, cut toward zero: 1500.7 gives 1500 and -1.9
    // gives -1. The wait itself is held between 0 and 60,000 ms, so 120000 fires after 60,000 and
    // -5 at once. 1e300 is too large for an integer and is answered as 9200000000000000000. The
    // exit status keeps the low eight bits of the code: -1 ends as 255 and 256 as 0.
    const Case cases[] = {
        {R"({"delayMs":120000,"code":0})", R"({"success":true,"delayMs":120000,"code":0})", 60'000, "exit 0"},
        {R"({"delayMs":-5,"code":3,"reason":"bye"})", R"({"success":true,"delayMs":-5,"code":3})", 0,
         "exit 3"},
        {R"({"delayMs":1500.7,"code":-1.9})", R"({"success":true,"delayMs":1500,"code":-1})", 1500,
         "exit 255"},
        {R"({})", R"({"success":true,"delayMs":0,"code":0})", 0, "exit 0"},
        {R"({"delayMs":1e300,"code":256})", R"({"success":true,"delayMs":9200000000000000000,"code":256})",
         60'000, "exit 0"},
    };
    for (const Case& c : cases) {
        ended.clear();
        takeLogLines();
        Json message = parse(R"({"action":"EXIT_APP"})");
        message["payload"] = parse(c.payload);
        EXPECT_EQ(ok(message), parse(c.answer)) << c.payload;
        // Stops one millisecond short to show that nothing has ended yet; the last millisecond
        // then has to fire the timer. Cases without a wait skip this and advance by zero.
        if (c.firesAfterMs > 0) {
            clock.advance(std::chrono::milliseconds(c.firesAfterMs - 1));
            EXPECT_TRUE(ended.empty()) << c.payload;
        }
        clock.advance(std::chrono::milliseconds(c.firesAfterMs > 0 ? 1 : 0));
        // Exactly two entries: one flush, then one exit. An exit left over from an earlier case
        // would show up here as well.
        EXPECT_EQ(ended, (std::vector<std::string>{"flushed", c.ended})) << c.payload;
    }
    // Holds the payload of the second case, sent again for its log line. The line gives the delay
    // as asked for, -5, and not the wait that was used.
    const Json answer = parse(R"({"delayMs":-5,"code":3,"reason":"bye"})");
    ended.clear();
    takeLogLines();
    ok(Json{{"action", "EXIT_APP"}, {"payload", answer}});
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_EQ(takeLogLines(),
              std::vector<std::string>{
                  "Bridge [INF] EXIT_APP: terminating process (code=3, delayMs=-5, reason=bye)"});
}

TEST_F(DeviceActions, ExitAppRejectsWronglyTypedValues) {
    // A text for the delay, a boolean for the code, a number for the reason, and a payload that is
    // no object.
    for (const char* payload : {R"({"delayMs":"10"})", R"({"code":true})", R"({"reason":5})", R"("soon")"}) {
        Json message = parse(R"({"action":"EXIT_APP"})");
        message["payload"] = parse(payload);
        EXPECT_FALSE(send(message).has_value()) << payload;
    }
    // 60,000 ms is the longest wait the exit timer showed in the test before, so an exit armed by
    // one of the rejected calls would have fired by now.
    clock.advance(std::chrono::milliseconds(60'000));
    EXPECT_TRUE(ended.empty());
}

TEST_F(DeviceActions, NativeChannelsAnswersAndTheirAbsence) {
    // The three outcomes of a channel: a result, a failure, and no handler at all. The last two
    // give the page the same answer and differ only in the log, where a failure is an error and a
    // missing channel a warning.
    answer("wakelock_channel", MethodResult::ok(true));
    EXPECT_EQ(ok(parse(R"({"action":"ENABLE_WAKELOCK"})")), parse(R"({"success":true})"));
    EXPECT_EQ(takeLogLines(), std::vector<std::string>{"Wakelock [OK ] Wakelock enabled (result=true)"});
    answer("wakelock_channel", MethodResult::failure("refused"));
    EXPECT_EQ(ok(parse(R"({"action":"DISABLE_WAKELOCK"})")), parse(R"({"success":false})"));
    EXPECT_EQ(takeLogLines(), std::vector<std::string>{"Wakelock [ERR] Failed to disable wakelock: refused"});
    host.removeHandler("wakelock_channel");
    EXPECT_EQ(ok(parse(R"({"action":"ENABLE_WAKELOCK"})")), parse(R"({"success":false})"));
    EXPECT_EQ(takeLogLines(),
              std::vector<std::string>{"Wakelock [WRN] wakelock_channel not available on this platform"});

    const Json storage = parse(R"({"action":"GET_AVAILABLE_STORAGE_MB"})");
    answer("device_security_channel", MethodResult::ok(2048));
    EXPECT_EQ(ok(storage), 2048);
    EXPECT_EQ(takeLogLines(), std::vector<std::string>{"Bridge [INF] Available storage: 2048MB"});
    // A null result is answered with -1, like a failure or a missing channel, so the page gets a
    // number in every case.
    answer("device_security_channel", MethodResult::ok(nullptr));
    EXPECT_EQ(ok(storage), -1);
    answer("device_security_channel", MethodResult::failure("statvfs failed"));
    EXPECT_EQ(ok(storage), -1);
    host.removeHandler("device_security_channel");
    EXPECT_EQ(ok(storage), -1);
    // The lines of three calls are taken together, and only two are expected: the null result logs
    // nothing.
    EXPECT_EQ(takeLogLines(), (std::vector<std::string>{
                                  "Bridge [ERR] Failed to get available storage: statvfs failed",
                                  "Bridge [WRN] device_security_channel not available on this platform"}));
}

TEST_F(DeviceActions, RunCommandAndSpawnAnswers) {
    struct Case {
        const char* message;
        const char* answer;
    };
    // A command that ran counts as a success whatever its exit status, so "exit 2" gives success
    // true with exitCode 2. Success is false only when the command could not be started or the
    // payload was wrong. The spawn cases stop at their checks, a directory such as /tmp counting
    // as not found, so no detached process is started.
    const Case cases[] = {
        {R"({"action":"RUN_COMMAND"})", R"({"success":false,"error":"Missing payload with command"})"},
        {R"({"action":"RUN_COMMAND","payload":"ls"})",
         R"({"success":false,"error":"Missing payload with command"})"},
        {R"({"action":"RUN_COMMAND","payload":{"command":""}})",
         R"({"success":false,"error":"Missing \"command\" in payload"})"},
        {R"({"action":"RUN_COMMAND","payload":{"command":"sh","args":["-c","echo hi; exit 2"]}})",
         R"({"success":true,"exitCode":2,"stdout":"hi\n","stderr":""})"},
        {R"({"action":"RUN_COMMAND","payload":{"command":"velquin-none"}})",
         R"({"success":false,"error":"velquin-none: No such file or directory"})"},
        {R"({"action":"RUN_COMMAND","payload":{"command":"sh","args":["-c",1]}})",
         R"({"success":false,"error":"RUN_COMMAND: \"args\" must be a list of texts"})"},
        {R"({"action":"SPAWN_DETACHED_PROCESS","payload":{}})",
         R"({"success":false,"error":"Missing \"exePath\" in payload"})"},
        {R"({"action":"SPAWN_DETACHED_PROCESS","payload":{"exePath":"/tmp"}})",
         R"({"success":false,"error":"Executable not found: /tmp"})"},
        {R"({"action":"SPAWN_DETACHED_PROCESS","payload":{"exePath":"/etc/hostname-none"}})",
         R"({"success":false,"error":"Executable not found: /etc/hostname-none"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(ok(parse(c.message)), parse(c.answer)) << c.message;
    const auto lines = takeLogLines();
    // Only the command that could not be started and the badly typed "args" are logged. The
    // answers for missing values and for executables not found leave no line.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Bridge [ERR] RUN_COMMAND: velquin-none: No such file or directory",
                         "Bridge [ERR] RUN_COMMAND: RUN_COMMAND: \"args\" must be a list of texts"}));
}

TEST_F(DeviceActions, LaunchUrlHandsOverWhatItsModeAllows) {
    // Records each call that reaches the launcher, so the test can tell an address that was handed
    // over from one refused before it.
    host.setHandler("url_launcher", [this](const std::string& method, const Json& args, Reply reply) {
        launched.push_back(Json{{"method", method}, {"args", args}});
        reply(MethodResult::ok(true));
    });
    struct Case {
        const char* payload;
        const char* answer;
    };
    // A mailto address is refused for the in-app web view but accepted for an external
    // application. The unknown mode "odd" is no error: it is handed over as externalApplication.
    const Case cases[] = {
        {R"({"url":"mailto:a@example.com","mode":"inAppWebView"})",
         R"({"success":false,"error":"To use an in-app web view, you must provide an http(s) URL."})"},
        {R"({"url":"mailto:a@example.com","mode":"externalApplication"})", R"({"success":true})"},
        {R"({"url":"https://example.com","mode":"odd"})", R"({"success":true})"},
        {R"({"url":""})", R"({"success":false,"error":"Missing \"url\" in payload"})"},
        {R"({"url":"not a url"})", R"({"success":false,"error":"Invalid URL: not a url"})"},
    };
    for (const Case& c : cases) {
        Json message = parse(R"({"action":"LAUNCH_URL"})");
        message["payload"] = parse(c.payload);
        EXPECT_EQ(ok(message), parse(c.answer)) << c.payload;
    }
    // Five requests but two launches: the refused, the empty and the invalid address never reach
    // the channel.
    EXPECT_EQ(Json(launched), parse(R"([
        {"method":"launchUrl","args":{"url":"mailto:a@example.com","mode":"externalApplication"}},
        {"method":"launchUrl","args":{"url":"https://example.com","mode":"externalApplication"}}])"));
    // Without a handler the same valid address is answered with a failure map, and the call is not
    // rejected.
    host.removeHandler("url_launcher");
    EXPECT_EQ(ok(parse(R"({"action":"LAUNCH_URL","payload":{"url":"https://example.com"}})")),
              parse(R"({"success":false,"error":"No URL launcher on this platform"})"));
}

TEST_F(DeviceActions, WindowRequestsOfADesktop) {
    struct Case {
        const char* message;
        const char* answer;
        const char* log;  // nullptr: none
    };
    // Manual mode with only "left" is refused, since it needs top or bottom. The unknown
    // orientation "sideways" is accepted and logged as it came. Both fullscreen requests are
    // answered with success false, without an error text or a log line.
    const Case cases[] = {
        {R"({"action":"SET_FULLSCREEN","payload":{"enabled":true}})", R"({"success":false})", nullptr},
        {R"({"action":"SET_FULLSCREEN","payload":{"enabled":false}})", R"({"success":false})", nullptr},
        {R"({"action":"SET_SYSTEM_UI_MODE","payload":{"mode":"manual","overlays":["left"]}})",
         R"({"success":false,"error":"Manual mode needs at least one overlay: top or bottom"})",
         "Bridge [ERR] SET_SYSTEM_UI_MODE: Manual mode needs at least one overlay: top or bottom"},
        {R"({"action":"SET_SYSTEM_UI_MODE","payload":{"mode":"immersive","overlays":["top"]}})",
         R"({"success":true})", "Bridge [INF] SET_SYSTEM_UI_MODE: mode=immersive, overlays=[top]"},
        {R"({"action":"SET_PREFERRED_ORIENTATIONS","payload":{"orientations":["portraitUp","sideways"]}})",
         R"({"success":true})", "Bridge [INF] SET_PREFERRED_ORIENTATIONS: [portraitUp, sideways]"},
        {R"({"action":"GET_SAFE_AREA_INSETS"})", R"({"top":0.0,"bottom":0.0,"left":0.0,"right":0.0})",
         nullptr},
        {R"({"action":"HAPTIC_FEEDBACK","payload":{"type":"heavy"}})", R"({"success":true})", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ok(parse(c.message)), parse(c.answer)) << c.message;
        const auto lines = takeLogLines();
        // Lines are taken after each case, so a case with nullptr proves that its action logged
        // nothing.
        EXPECT_EQ(lines, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{}) << c.message;
    }
}

TEST_F(DeviceActions, FactsWithoutAMachineId) {
    // Without a machine id this call is rejected, while GET_DEVICE_INFO below still answers and
    // just leaves out systemGUID.
    const auto id = send(parse(R"({"action":"GET_DEVICE_ID"})"));
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error(), "Failed to retrieve device ID on linux");
    const Json info = ok(parse(R"({"action":"GET_DEVICE_INFO"})"));
    EXPECT_EQ(info["platform"], "linux");
    EXPECT_FALSE(info.contains("systemGUID"));
    EXPECT_EQ(ok(parse(R"({"action":"GET_DEVICE_TYPE"})")), "desktop");
    EXPECT_EQ(ok(parse(R"({"action":"GET_FIXED_PROJECT_ID"})")), "p-fixed");
    // `serverUrl` is still empty here, which the page sees as null. Once it is set, the same
    // action gives the address without a new registration.
    EXPECT_EQ(ok(parse(R"({"action":"GET_LOCAL_SERVER_URL"})")), nullptr);
    serverUrl = "https://localhost:8443";
    EXPECT_EQ(ok(parse(R"({"action":"GET_LOCAL_SERVER_URL"})")), "https://localhost:8443");
}

// A DMI name that is not UTF-8 cannot be encoded: the page still learns the platform.
TEST_F(DeviceActions, FactsThatCannotBeEncodedLeaveThePlatform) {
    // The same path as under the real root, but inside the temporary directory that the device
    // info service was given as its root.
    std::filesystem::create_directories(dir / "sys/class/dmi/id");
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the name can be read from the file
    // but not written out as JSON.
    std::ofstream(dir / "sys/class/dmi/id/product_name") << "Model \xff\xfe\n";
    // The whole answer is compared: the platform is the only field left, and the other facts are
    // dropped along with the name.
    EXPECT_EQ(ok(parse(R"({"action":"GET_DEVICE_INFO"})")), parse(R"({"platform":"linux"})"));
    const auto lines = takeLogLines();
    // Has to stop the test when the count is wrong, because the next line reads the first element.
    ASSERT_EQ(lines.size(), 1u);
    // Only the start of the line is fixed; what follows is the encoder's own text.
    EXPECT_TRUE(lines[0].starts_with("App [ERR] Failed to encode device info: ")) << lines[0];
}

}  // namespace
}  // namespace velquin
