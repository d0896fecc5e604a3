#include "private_dir.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include "velquin/build_config.hpp"

namespace velquin::host {

std::optional<std::string> privateAppDir(const char* base, const char* name) {
    const std::string app(build::appId);
    char* appDir = g_build_filename(base, app.c_str(), nullptr);
    char* dir = g_build_filename(appDir, name, nullptr);
    const bool made = g_mkdir_with_parents(dir, 0700) == 0;
    // An older run may have made them with the default mode.
    g_chmod(appDir, 0700);
    g_chmod(dir, 0700);
    std::optional<std::string> out;
    if (made) out = dir;
    g_free(dir);
    g_free(appDir);
    return out;
}

}  // namespace velquin::host
