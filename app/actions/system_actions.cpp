#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "actions/detail/handlers.hpp"
#include "bridge/payload.hpp"
#include "core/host_channels.hpp"
#include "core/host_protocol.hpp"
#include "device/child_process.hpp"
#include "device/exit_timer.hpp"
#include "device/url_launch.hpp"
#include "log/component_logger.hpp"

namespace velquin {

namespace asio = boost::asio;

namespace actions {

namespace {

const ComponentLogger bridgeLog("Bridge");
const ComponentLogger wakelockLog("Wakelock");

// A payload number truncated toward zero and held within 64 bits; absent is 0. A value of
// another type rejects the call (EXIT_APP has no failure answer).
std::expected<std::int64_t, CallError> truncatedNumber(const Json& payload, const char* key) {
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null()) return 0;
    if (!it->is_number())
        return rejectCall(std::string("EXIT_APP: \"") + key + "\" must be a number, not " +
                          describeJsonType(*it));
    const double value = std::trunc(it->get<double>());
    if (std::isnan(value)) return 0;
    constexpr double limit = 9.2e18;  // inside int64 with room for rounding
    return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

// A list of texts, or an error for anything else; absent is empty.
std::expected<std::vector<std::string>, CallError> textList(const Json& payload, const char* key,
                                                            std::string_view action) {
    std::vector<std::string> texts;
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null()) return texts;
    if (!it->is_array() || !std::ranges::all_of(*it, [](const Json& v) { return v.is_string(); }))
        return failCall(std::string(action) + ": \"" + key + "\" must be a list of texts");
    for (const Json& text : *it) texts.push_back(text.get<std::string>());
    return texts;
}

// "[a, b]" of a list as the page gave it.
std::string listText(const Json& payload, const char* key) {
    const auto it = payload.find(key);
    std::string text = "[";
    if (it != payload.end() && it->is_array())
        for (std::size_t i = 0; i < it->size(); ++i) {
            const Json& item = (*it)[i];
            text += (i > 0 ? ", " : "") + (item.is_string() ? item.get<std::string>() : item.dump());
        }
    return text + "]";
}

PayloadRead<Json> payloadOf(const ActionCall& call, std::string_view action) {
    return payloadObject(call, action, Check::lenient);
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

}  // namespace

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

Answer exitApp(const ActionServices& services, const ActionCall& call) {
    const auto payload = payloadObject(call, "EXIT_APP", Check::strict);
    if (!payload) co_return std::unexpected(payload.error());
    const auto delayMs = truncatedNumber(*payload, "delayMs");
    if (!delayMs) co_return std::unexpected(delayMs.error());
    const auto code = truncatedNumber(*payload, "code");
    if (!code) co_return std::unexpected(code.error());
    const auto reasonRead = textOf(*payload, "reason", "EXIT_APP", Check::strict);
    if (!reasonRead) co_return std::unexpected(reasonRead.error());
    const std::string reason = reasonRead->value_or("");
    const auto delay = std::chrono::milliseconds(std::clamp<std::int64_t>(*delayMs, -1, 1'000'000'000));
    const std::string line = "EXIT_APP: terminating process (code=" + std::to_string(*code) +
                             ", delayMs=" + std::to_string(*delayMs) + ", reason=" + reason + ")";
    // The line must be on disk before the process ends: nothing runs after _exit.
    services.exitTimer->schedule(delay, static_cast<int>(*code & 0xFF), [line, flush = services.flushLog] {
        bridgeLog.info(line);
        if (flush) flush();
    });
    co_return Json{{"success", true}, {"delayMs", *delayMs}, {"code", *code}};
}

Answer spawnDetachedProcess(const ActionServices& services, const ActionCall& call) {
    constexpr std::string_view action = "SPAWN_DETACHED_PROCESS";
    const auto payload = payloadOf(call, action);
    if (!payload) co_return std::unexpected(payload.error());
    const auto exePath = textOf(*payload, "exePath", action, Check::lenient);
    if (!exePath) co_return std::unexpected(exePath.error());
    const std::string path = exePath->value_or("");
    if (path.empty()) co_return failureResult("Missing \"exePath\" in payload");
    const auto args = textList(*payload, "args", action);
    if (!args) co_return std::unexpected(args.error());
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec))
        co_return failureResult("Executable not found: " + path);
    const auto pid = services.children->spawnDetached(path, *args);
    if (!pid) co_return failCall(pid.error().text);
    co_return Json{{"success", true}, {"pid", *pid}};
}

Answer runCommand(const ActionServices& services, const ActionCall& call) {
    const auto& raw = call.message->payload;
    if (!raw || !raw->is_object()) co_return failureResult("Missing payload with command");
    const auto commandRead = textOf(*raw, "command", "RUN_COMMAND", Check::lenient);
    if (!commandRead) co_return std::unexpected(commandRead.error());
    const std::string command = commandRead->value_or("");
    if (command.empty()) co_return failureResult("Missing \"command\" in payload");
    auto args = textList(*raw, "args", "RUN_COMMAND");
    if (!args) co_return std::unexpected(args.error());
    auto output = co_await services.children->run(command, std::move(*args));
    if (!output) co_return failCall(std::move(output.error().text));
    Json answer{
        {"success", true}, {"exitCode", output->exitCode}, {"stdout", output->out}, {"stderr", output->err}};
    // Only when cut, so that an ordinary answer keeps its shape.
    if (output->outTruncated || output->errTruncated) answer["truncated"] = true;
    co_return answer;
}

Answer launchUrl(const ActionServices& services, const ActionCall& call) {
    const auto payload = payloadOf(call, "LAUNCH_URL");
    if (!payload) co_return std::unexpected(payload.error());
    const auto urlRead = textOf(*payload, "url", "LAUNCH_URL", Check::lenient);
    if (!urlRead) co_return std::unexpected(urlRead.error());
    const std::string url = urlRead->value_or("");
    if (url.empty()) co_return failureResult("Missing \"url\" in payload");
    const auto modeRead = textOf(*payload, "mode", "LAUNCH_URL", Check::lenient);
    if (!modeRead) co_return std::unexpected(modeRead.error());
    const std::string mode = launchModeOf(modeRead->value_or(""));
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
Answer setPreferredOrientations(const ActionServices&, const ActionCall& call) {
    const auto payload = payloadOf(call, "SET_PREFERRED_ORIENTATIONS");
    if (!payload) co_return std::unexpected(payload.error());
    if (auto checked = textList(*payload, "orientations", "SET_PREFERRED_ORIENTATIONS"); !checked)
        co_return std::unexpected(checked.error());
    bridgeLog.info("SET_PREFERRED_ORIENTATIONS: " + listText(*payload, "orientations"));
    co_return successResult();
}

Answer setSystemUiMode(const ActionServices&, const ActionCall& call) {
    const auto payload = payloadOf(call, "SET_SYSTEM_UI_MODE");
    if (!payload) co_return std::unexpected(payload.error());
    const auto mode = textOf(*payload, "mode", "SET_SYSTEM_UI_MODE", Check::lenient);
    if (!mode) co_return std::unexpected(mode.error());
    const std::string given = mode->value_or("edgeToEdge");
    const auto overlays = textList(*payload, "overlays", "SET_SYSTEM_UI_MODE");
    if (!overlays) co_return std::unexpected(overlays.error());
    const bool anyOverlay =
        std::ranges::any_of(*overlays, [](const auto& o) { return o == "top" || o == "bottom"; });
    if (given == "manual" && !anyOverlay)
        co_return failCall("Manual mode needs at least one overlay: top or bottom");
    bridgeLog.info("SET_SYSTEM_UI_MODE: mode=" + given + ", overlays=" + listText(*payload, "overlays"));
    co_return successResult();
}

Answer getSafeAreaInsets(const ActionServices&, const ActionCall&) {
    // A desktop window has no notch or rounded corners: nothing of it is unsafe to draw on.
    co_return Json{{"top", 0.0}, {"bottom", 0.0}, {"left", 0.0}, {"right", 0.0}};
}

Answer hapticFeedback(const ActionServices&, const ActionCall&) {
    co_return successResult();
}

}  // namespace actions

}  // namespace velquin
