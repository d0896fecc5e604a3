#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "actions/detail/action_row.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"
#include "device/child_process.hpp"
#include "device/exit_timer.hpp"
#include "device/url_launch.hpp"
#include "log/component_logger.hpp"
#include "log/log_names.hpp"

namespace velquin {

namespace asio = boost::asio;

namespace actions {

namespace {

const ComponentLogger bridgeLog(logName::bridge);
const ComponentLogger wakelockLog(logName::wakelock);

// A payload number truncated toward zero and held within 64 bits; absent is 0.
std::int64_t truncatedNumber(const Json* number) {
    if (number == nullptr) return 0;
    const double value = std::trunc(number->get<double>());
    if (std::isnan(value)) return 0;
    constexpr double limit = 9.2e18;  // inside int64 with room for rounding
    return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

// "[a, b]" of a list of texts.
std::string listText(const std::vector<std::string>& texts) {
    std::string text = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) text += (i > 0 ? ", " : "") + texts[i];
    return text + "]";
}

asio::awaitable<Json> switchWakelock(const ActionServices& services, bool enable) {
    // Not a conditional expression of two co_awaits: GCC 12 frees its result twice.
    wire::Outcome<Json> answer;
    if (enable)
        answer = co_await services.host->ask(protocol::EnableWakelock{});
    else
        answer = co_await services.host->ask(protocol::DisableWakelock{});
    if (!answer && answer.error().notImplemented) {
        wakelockLog.warn(std::string(protocol::WakelockChannel::name) + " not available on this platform");
        co_return Json{{"success", false}};
    }
    if (!answer) {
        wakelockLog.error(enable ? "Failed to enable wakelock" : "Failed to disable wakelock",
                          answer.error().text);
        co_return Json{{"success", false}};
    }
    const std::string line =
        std::string(enable ? "Wakelock enabled" : "Wakelock disabled") + " (result=" + answer->dump() + ")";
    enable ? wakelockLog.success(line) : wakelockLog.info(line);
    co_return Json{{"success", *answer == true}};
}

Answer enableWakelock(const ActionServices& services, const ActionCall&) {
    co_return co_await switchWakelock(services, true);
}

Answer disableWakelock(const ActionServices& services, const ActionCall&) {
    co_return co_await switchWakelock(services, false);
}

// This client offers no full-screen switching through the bridge.
Answer setFullscreen(const ActionServices&, const ActionCall&) {
    co_return Json{{"success", false}};
}

// A value of another type rejects the call: EXIT_APP has no failure answer.
struct ExitApp {
    const Json* delayMs = nullptr;
    const Json* code = nullptr;
    std::optional<std::string> reason;
    static constexpr Check check = Check::strict;
    static constexpr auto fields() {
        return std::tuple{decode::number("delayMs", &ExitApp::delayMs),
                          decode::number("code", &ExitApp::code), decode::text("reason", &ExitApp::reason)};
    }
};

Answer exitApp(const ActionServices& services, const ActionCall&, ExitApp request) {
    const std::int64_t delayMs = truncatedNumber(request.delayMs), code = truncatedNumber(request.code);
    const std::string reason = request.reason.value_or("");
    const auto delay = std::chrono::milliseconds(std::clamp<std::int64_t>(delayMs, -1, 1'000'000'000));
    const std::string line = "EXIT_APP: terminating process (code=" + std::to_string(code) +
                             ", delayMs=" + std::to_string(delayMs) + ", reason=" + reason + ")";
    // The line must be on disk before the process ends: nothing runs after _exit.
    services.exitTimer->schedule(delay, static_cast<int>(code & 0xFF), [line, flush = services.flushLog] {
        bridgeLog.info(line);
        if (flush) flush();
    });
    co_return Json{{"success", true}, {"delayMs", delayMs}, {"code", code}};
}

struct SpawnDetachedProcess {
    std::optional<std::string> exePath;
    std::vector<std::string> args;
    static constexpr Check check = Check::lenient;
    static constexpr auto fields() {
        using R = SpawnDetachedProcess;
        return std::tuple{
            decode::text("exePath", &R::exePath).requiredNonEmpty("Missing \"exePath\" in payload"),
            decode::answerMissing<R>(), decode::texts("args", &R::args)};
    }
};

Answer spawnDetachedProcess(const ActionServices& services, const ActionCall&, SpawnDetachedProcess request) {
    const std::string& path = *request.exePath;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec))
        co_return failureResult("Executable not found: " + path);
    const auto pid = services.children->spawnDetached(path, request.args);
    if (!pid) co_return failCall(pid.error().text);
    co_return Json{{"success", true}, {"pid", *pid}};
}

struct RunCommand {
    std::optional<std::string> command;
    std::vector<std::string> args;
    static constexpr Check check = Check::lenient;
    static constexpr std::string_view notAnObject = "Missing payload with command";
    static constexpr auto fields() {
        return std::tuple{
            decode::text("command", &RunCommand::command).requiredNonEmpty("Missing \"command\" in payload"),
            decode::answerMissing<RunCommand>(), decode::texts("args", &RunCommand::args)};
    }
};

Answer runCommand(const ActionServices& services, const ActionCall&, RunCommand request) {
    auto output = co_await services.children->run(*request.command, std::move(request.args));
    if (!output) co_return failCall(std::move(output.error().text));
    Json answer{
        {"success", true}, {"exitCode", output->exitCode}, {"stdout", output->out}, {"stderr", output->err}};
    // Only when cut, so that an ordinary answer keeps its shape.
    if (output->outTruncated || output->errTruncated) answer["truncated"] = true;
    co_return answer;
}

struct LaunchUrl {
    std::optional<std::string> url, mode;
    static constexpr Check check = Check::lenient;
    static constexpr auto fields() {
        return std::tuple{decode::text("url", &LaunchUrl::url).requiredNonEmpty("Missing \"url\" in payload"),
                          decode::answerMissing<LaunchUrl>(), decode::text("mode", &LaunchUrl::mode)};
    }
};

Answer launchUrl(const ActionServices& services, const ActionCall&, LaunchUrl request) {
    const std::string& url = *request.url;
    const std::string mode = launchModeOf(request.mode.value_or(""));
    const auto checked = checkLaunchUrl(url, mode);
    if (!checked && checked.error().kind == DeviceError::Kind::inAppNeedsWeb)
        co_return failureResult(inAppNeedsHttp);
    if (!checked) co_return failCall(checked.error().text);
    protocol::LaunchUrl launch{*checked, mode};
    const auto answer = co_await services.host->ask(std::move(launch));
    if (!answer && answer.error().notImplemented) co_return failCall("No URL launcher on this platform");
    if (!answer) co_return failCall(answer.error().text);
    co_return Json{{"success", *answer == true}};
}

// A desktop window has no orientation, system bars or haptics: these requests are only logged.
struct SetPreferredOrientations {
    std::vector<std::string> orientations;
    static constexpr Check check = Check::lenient;
    static constexpr auto fields() {
        return std::tuple{decode::texts("orientations", &SetPreferredOrientations::orientations)};
    }
};

Answer setPreferredOrientations(const ActionServices&, const ActionCall&, SetPreferredOrientations request) {
    bridgeLog.info("SET_PREFERRED_ORIENTATIONS: " + listText(request.orientations));
    co_return successResult();
}

struct SetSystemUiMode {
    std::optional<std::string> mode;
    std::vector<std::string> overlays;
    static constexpr Check check = Check::lenient;
    static constexpr auto fields() {
        return std::tuple{decode::text("mode", &SetSystemUiMode::mode),
                          decode::texts("overlays", &SetSystemUiMode::overlays)};
    }
};

Answer setSystemUiMode(const ActionServices&, const ActionCall&, SetSystemUiMode request) {
    const std::string given = request.mode.value_or("edgeToEdge");
    const bool anyOverlay =
        std::ranges::any_of(request.overlays, [](const auto& o) { return o == "top" || o == "bottom"; });
    if (given == "manual" && !anyOverlay)
        co_return failCall("Manual mode needs at least one overlay: top or bottom");
    bridgeLog.info("SET_SYSTEM_UI_MODE: mode=" + given + ", overlays=" + listText(request.overlays));
    co_return successResult();
}

Answer getSafeAreaInsets(const ActionServices&, const ActionCall&) {
    // A desktop window has no notch or rounded corners: nothing of it is unsafe to draw on.
    co_return Json{{"top", 0.0}, {"bottom", 0.0}, {"left", 0.0}, {"right", 0.0}};
}

Answer hapticFeedback(const ActionServices&, const ActionCall&) {
    co_return successResult();
}

}  // namespace

std::span<const ActionRow> systemRows() {
    static constexpr ActionRow rows[] = {
        {"ENABLE_WAKELOCK", ActionInput::none, enableWakelock, Failures::answer},
        {"DISABLE_WAKELOCK", ActionInput::none, disableWakelock, Failures::answer},
        {"SET_FULLSCREEN", ActionInput::message, setFullscreen, Failures::answer},
        {"EXIT_APP", ActionInput::message, decoded<exitApp>, Failures::reject},
        {"SPAWN_DETACHED_PROCESS", ActionInput::message, decoded<spawnDetachedProcess>, Failures::answer},
        {"RUN_COMMAND", ActionInput::message, decoded<runCommand>, Failures::answer},
        {"LAUNCH_URL", ActionInput::message, decoded<launchUrl>, Failures::answer},
        {"SET_PREFERRED_ORIENTATIONS", ActionInput::message, decoded<setPreferredOrientations>,
         Failures::answer},
        {"SET_SYSTEM_UI_MODE", ActionInput::message, decoded<setSystemUiMode>, Failures::answer},
        {"GET_SAFE_AREA_INSETS", ActionInput::none, getSafeAreaInsets, Failures::answer},
        {"HAPTIC_FEEDBACK", ActionInput::message, hapticFeedback, Failures::answer},
    };
    return rows;
}

}  // namespace actions

}  // namespace velquin
