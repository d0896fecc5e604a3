#pragma once
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::cdn {

// How the CDN misbehaves for one path, so that tests can provoke the client's failure paths.
struct PathRule {
    std::optional<int> status;            // answer this status instead
    std::chrono::milliseconds delay{0};   // wait this long before answering
    bool broken = false;                  // announce the whole body, send half of it, hang up
    bool noEtag = false;                  // leave the ETag header out
    std::optional<std::string> redirect;  // answer 302 with this Location (as written)
};

// The rules file, one rule per line: "<path> status <code>", "<path> delay <ms>",
// "<path> broken", "<path> no-etag" or "<path> redirect <location>"; "*" as the path applies to every path.
// Lines starting with
// "#" are comments. The file is read again whenever it changes, so a test can change the CDN's
// behaviour while the client runs. Any thread.
class CdnRules {
  public:
    explicit CdnRules(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
    PathRule lookup(std::string_view path);

  private:
    void reloadIfChanged();

    std::optional<std::filesystem::path> file_;
    std::mutex mutex_;
    std::filesystem::file_time_type loadedAt_{};
    std::uintmax_t loadedSize_ = 0;
    std::vector<std::pair<std::string, PathRule>> rules_;
};

}  // namespace velquin::cdn
