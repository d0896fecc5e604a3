#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/clock.hpp"

// Where the shell screen stands, one phase at a time, each holding only what it needs: a wait's
// time limit lives in the phase that waits, so leaving the phase ends the wait. ShellScreen
// moves between phases in one function (ShellScreen::enter); an event that a phase does not
// expect leaves it as it is.
namespace velquin::shell {

// Before start() and after dispose(): nothing is drawn and nothing waits.
struct Unmounted {};

// The services the shell needs failed to start: their error view until "Try Again".
struct ServicesDown {
    std::string text;
};

// "Try Again" starts the failed services again, under the splash and without a web view.
struct RestartingServices {};

// A boot waits for the configuration and makes the main bundle ready. `run` tells it from a
// later boot; `wake` ends its wait for the configuration early (set while it waits).
struct Booting {
    std::uint64_t run = 0;
    std::function<void()> wake;
};

// The page to show is known; the web view has not reported in since the boot.
struct AwaitingWebView {
    std::string url;
};

// The web view loads the page, within `limit`.
struct LoadingPage {
    std::string url;
    std::unique_ptr<Timer> limit;
};

// The page has loaded and has `limit` to send READY.
struct AwaitingReady {
    std::unique_ptr<Timer> limit;
};

// The page sent READY.
struct Running {};

// The main bundle's update failed its first run: its previous generation is being put back.
struct RollingBack {};

// The error view; "Try Again" boots again.
struct Failed {
    std::string text;
};

using State = std::variant<Unmounted, ServicesDown, RestartingServices, Booting, AwaitingWebView, LoadingPage,
                           AwaitingReady, Running, RollingBack, Failed>;

// The phases in which a page of the portal is meant to be on screen (or on its way there).
inline bool showsPage(const State& state) {
    return std::holds_alternative<AwaitingWebView>(state) || std::holds_alternative<LoadingPage>(state) ||
           std::holds_alternative<AwaitingReady>(state) || std::holds_alternative<Running>(state);
}

}  // namespace velquin::shell
