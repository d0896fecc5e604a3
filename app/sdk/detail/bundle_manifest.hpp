#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace velquin::detail {

// Which inode a file was when it was hashed, and its last change: a process of the user can
// rewrite a file and set its modification time back, but not its status-change time, and a
// rename puts another inode in place. So an unchanged identity is an unchanged file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct ManifestFile {
    std::string path;  // relative, "/"-separated
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hex
    FileIdentity seen;
};

// What a verified archive held once unpacked: every regular file (sorted by path) with its size
// and hash. The tree has nothing else but the folders on the way to them.
struct BundleManifest {
    std::vector<ManifestFile> files;

    Json toJson() const;
    static std::optional<BundleManifest> fromJson(const Json& value);
};

// Walks `root` without following a link and hashes every file. Fails on anything that is
// neither a folder nor a regular file. Any thread.
Result<BundleManifest> manifestOf(const std::filesystem::path& root);

struct TreeCheck {
    bool matches = false;
    std::string difference;          // the first one found, for the log
    bool identitiesChanged = false;  // files hashed again (a copied tree) and found the same
};

// Whether the tree at `root` is still what `manifest` describes: the same paths, no link or
// special file, each file's identity unchanged or else its hash the same (the identities are
// then brought up to date in `manifest`). Costs a stat per entry when nothing changed. Any
// thread.
TreeCheck checkTree(const std::filesystem::path& root, BundleManifest& manifest);

}  // namespace velquin::detail
