#pragma once
#include <optional>
#include <string>

namespace velquin::host {

// `<XDG base>/<app id>/<name>`, made if missing and kept to its owner (0700), as the library keeps
// its own files: web storage, cookies and caches are as private as the records beside them.
// `base` is g_get_user_data_dir() or g_get_user_cache_dir(). Absent when it cannot be made (a
// file stands in the way, no permission). Main thread.
std::optional<std::string> privateAppDir(const char* base, const char* name);

}  // namespace velquin::host
