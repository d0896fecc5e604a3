#include "core/settings.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include "velquin/build_config.hpp"

namespace velquin {
namespace {

std::filesystem::path absolutePath(const char* value) {
    // The XDG rules ignore relative paths.
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::filesystem::path envPath(const char* name) {
    return absolutePath(std::getenv(name));
}

// "assets" beside the executable (a build tree or a portable install), else the installed
// share directory next to the executable's bin directory.
std::filesystem::path packagedAssetsDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "assets";
    const auto beside = exe.parent_path() / "assets";
    if (std::filesystem::is_directory(beside, ec)) return beside;
    return exe.parent_path().parent_path() / "share" / "velquin" / "assets";
}

}  // namespace

AppPaths AppPaths::fromEnvironment() {
    AppPaths paths;
    paths.supportDir = supportDirFor(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    paths.systemTempDir = envPath("TMPDIR");
    if (paths.systemTempDir.empty()) paths.systemTempDir = "/tmp";
    // A per-user directory, as the platform's own temporary directory is elsewhere, so that
    // files like logs.zip are not created in a place that other users can write to.
    paths.appTempDir = paths.systemTempDir /
                       (std::string(build::appId) + "-" + std::to_string(static_cast<long>(::getuid())));
    paths.assetsDir = packagedAssetsDir();
    return paths;
}

std::filesystem::path AppPaths::supportDirFor(const char* xdgDataHome, const char* home) {
    auto dataHome = absolutePath(xdgDataHome);
    if (dataHome.empty()) {
        const auto homeDir = absolutePath(home);
        dataHome = (homeDir.empty() ? std::filesystem::path("/tmp") : homeDir) / ".local" / "share";
    }
    return dataHome / std::string(build::appId);
}

std::string platformName() {
#if defined(__APPLE__)
    return "macos";
#elif defined(__linux__)
    return "linux";
#else
    return "unknown";
#endif
}

std::string osVersionText() {
    struct utsname name {};
    if (::uname(&name) != 0) return {};
    return std::string(name.sysname) + " " + name.release + " " + name.version;
}

}  // namespace velquin
