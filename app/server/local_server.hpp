#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/component_logger.hpp"
#include "log/log_names.hpp"
#include "server/tls_identity.hpp"

namespace velquin {

class LocalStorageService;
class StreamSessionStore;

// The name the server's log lines carry.

// The HTTPS server on 127.0.0.1 that the web views load local files from: bundles, downloaded
// files, records' directories, any readable file, decrypted audio. Only connections from this
// user's own processes are served, and only the client's own pages are granted CORS reads.
// Logic thread only.
class LocalServer {
  public:
    LocalServer(boost::asio::any_io_executor executor, LocalStorageService& storage,
                const StreamSessionStore& sessions,
                ComponentLogger log = ComponentLogger(logName::fileServer));
    ~LocalServer();

    // Binds 127.0.0.1 on a port of the system's choosing and starts serving; the port, or the
    // failure (logged "Failed to start").
    // `port` 0 lets the system choose (the client always does; benchmarks need a fixed one).
    std::expected<int, ServerError> start(const TlsIdentity& identity, std::uint16_t port = 0);
    // For a start that failed before it could begin (no certificate): the same log line.
    void logStartFailure(const std::string& error) const;

    // The app variant's development servers (SDK id, base URL): their pages may read this
    // server's answers too. Empty outside development builds.
    void setDevelopmentServers(std::vector<std::pair<std::string, std::string>> devServers);

    std::optional<int> port() const;
    // The certificate the server presents (PEM), once started; the web views trust exactly this.
    const std::string& certificatePem() const;
    std::optional<std::string> baseUrl() const;
    std::optional<std::string> sdkAssetUrl(std::string_view folder, std::string_view file) const;
    std::optional<std::string> downloadedFileUrl(std::string_view relativePath) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velquin
