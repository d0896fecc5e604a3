#pragma once
#include <boost/asio/awaitable.hpp>

namespace velquin {

class CryptoService;
class AppLog;
class LocalStorageService;
class LocalServer;
struct AppPaths;

// What the start-up sequence works on. Later services join as they are built.
struct BootContext {
    CryptoService& crypto;
    AppLog& log;
    LocalStorageService& storage;
    LocalServer& server;
    const AppPaths& paths;
};

// The start-up sequence, in its fixed order; errors escape to the caller's uncaught handler.
// Logic thread.
boost::asio::awaitable<void> runBootSequence(BootContext ctx);

}  // namespace velquin
