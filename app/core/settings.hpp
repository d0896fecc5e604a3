#pragma once
#include <filesystem>
#include <string>

namespace velquin {

// Where the client keeps its files, from the environment of this run.
struct AppPaths {
    std::filesystem::path supportDir;     // S: $XDG_DATA_HOME/<app id>
    std::filesystem::path systemTempDir;  // $TMPDIR or /tmp
    std::filesystem::path appTempDir;     // a private directory of this user below the system one
    std::filesystem::path assetsDir;      // the packaged assets: "assets" beside the executable

    static AppPaths fromEnvironment();
    // The support directory these two variables give (null or relative: unset), as
    // fromEnvironment() does for this process's: the host asks it of another start's environment.
    static std::filesystem::path supportDirFor(const char* xdgDataHome, const char* home);
};

// The running platform's name as written into data and texts.
std::string platformName();

// The operating system's version text: kernel name, release and version, as uname gives them.
std::string osVersionText();

}  // namespace velquin
