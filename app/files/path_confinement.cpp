#include "files/path_confinement.hpp"

#include <algorithm>

namespace velquin {

namespace fs = std::filesystem;

fs::path normalisedPath(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // "/a/b/" normalises to "/a/b/" (an empty last component); the directory is "/a/b".
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

bool isSameOrInside(const fs::path& base, const fs::path& path) {
    const fs::path b = normalisedPath(base);
    const fs::path p = normalisedPath(path);
    // No base confines nothing: an empty one would otherwise hold every path.
    if (b.empty()) return false;
    return std::mismatch(b.begin(), b.end(), p.begin(), p.end()).first == b.end();
}

}  // namespace velquin
