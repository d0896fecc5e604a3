#pragma once
#include <functional>
#include <optional>
#include <string>

#include "bridge/shell_port.hpp"
#include "core/json.hpp"

namespace velquin::test {

// What a test lets the shell do for the page's calls; unset callbacks do nothing.
struct ShellCallbacks {
    std::function<void()> ready;
    std::function<void(const Json& target)> navigate;  // {"route": ..., "sdkId": ...}, present keys only
    std::function<void(const std::optional<std::string>& reason)> close;
    std::function<void(const std::string& error)> error;
    std::function<void(std::uint32_t argb)> navColor;
    std::function<bool()> shellMounted;
};

// The shell port over a test's callbacks, which it reads when called: a test may change them
// while the dispatcher stands.
class CallbackShell final : public ShellPort {
  public:
    explicit CallbackShell(const ShellCallbacks& callbacks) : callbacks_(callbacks) {}
    void ready() override {
        if (callbacks_.ready) callbacks_.ready();
    }
    void navigate(const NavigateRequest& request) override {
        if (!callbacks_.navigate) return;
        Json target = Json::object();
        if (request.route) target["route"] = *request.route;
        if (request.sdkId) target["sdkId"] = *request.sdkId;
        callbacks_.navigate(target);
    }
    void close(const std::optional<std::string>& reason) override {
        if (callbacks_.close) callbacks_.close(reason);
    }
    void error(const std::string& text) override {
        if (callbacks_.error) callbacks_.error(text);
    }
    void backgroundColour(std::uint32_t argb) override {
        if (callbacks_.navColor) callbacks_.navColor(argb);
    }
    bool mounted() override { return callbacks_.shellMounted && callbacks_.shellMounted(); }

  private:
    const ShellCallbacks& callbacks_;
};

}  // namespace velquin::test
