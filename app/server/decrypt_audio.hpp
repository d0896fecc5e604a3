#pragma once
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <string_view>

#include "server/detail/http.hpp"
#include "server/detail/open_file_cache.hpp"

namespace velquin {

class StreamSessionStore;
class ComponentLogger;

// "/decrypt-audio?sid=…&p=…": a downloaded file encrypted in counter mode, decrypted while it
// streams, with byte ranges. `open` opens the file the way every file route does (nullopt when
// the path may not be served or is no regular file).
boost::asio::awaitable<void> serveDecryptedAudio(
    detail::Connection& connection, const detail::ServerRequest& request, std::string_view query,
    const StreamSessionStore& sessions,
    const std::function<std::optional<detail::OpenFileCache::OpenFile>(std::string_view relativePath)>& open,
    const ComponentLogger& log);

}  // namespace velquin
