#pragma once
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <string>

#include "core/error.hpp"

namespace velquin {

class CryptoService;
class AppLog;
class LocalStorageService;
class LocalServer;
class AppVariant;
class GlobalStateService;
class SplashService;
struct AppPaths;

// What the start-up sequence works on. Later services join as they are built.
struct BootContext {
    CryptoService& crypto;
    AppLog& log;
    LocalStorageService& storage;
    LocalServer& server;
    AppVariant& variant;
    GlobalStateService& config;
    SplashService& splash;
    const AppPaths& paths;
    // Called once requests can be served: storage ready, the server started or failed.
    std::function<void()> serving;
    // Mounts the shell screen, which starts its own boot (none without a display).
    std::function<void()> mountShell;
};

// The step that ended the start-up sequence, and the text reported for it.

// The start-up sequence, in its fixed order; a step that fails ends it (the server's failure
// only once the steps started beside it are done). Logic thread.
boost::asio::awaitable<Result<void>> runBootSequence(BootContext ctx);

}  // namespace velquin
