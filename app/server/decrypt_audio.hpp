#pragma once
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <string_view>

#include "server/detail/http.hpp"

namespace velquin {

class StreamSessionStore;
class ComponentLogger;

// "/decrypt-audio?sid=…&p=…": a downloaded file encrypted in counter mode, decrypted while it
// streams, with byte ranges. `resolve` finds the file (nullopt when the path may not be served).
boost::asio::awaitable<void> serveDecryptedAudio(
    detail::Connection& connection, const detail::ServerRequest& request, std::string_view query,
    const StreamSessionStore& sessions,
    const std::function<std::optional<std::filesystem::path>(std::string_view relativePath)>& resolve,
    const ComponentLogger& log);

}  // namespace velquin
