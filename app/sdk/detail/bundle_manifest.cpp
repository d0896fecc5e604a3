/*
 * Records which regular files a folder holds, with size, SHA-256 and file-system identity, turns
 * that record into JSON and back, and later checks a folder against it. Making and checking a
 * record both start from the same sorted listing, so the order of the files is part of the record.
 * The check reads a file's bytes only when its identity differs from the recorded one, and then
 * updates the caller's record, which has to be stored again to keep the gain.
 */
#include "sdk/detail/bundle_manifest.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace velquin::detail {

namespace fs = std::filesystem;

namespace {

// `path` is relative to the listed root; `st` describes the entry itself, never the target of a
// link.
struct Found {
    std::string path;
    struct stat st;
};

// Closes its descriptor on every way out of the scope; a negative one, from a failed open, is left
// alone.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Times become one count of nanoseconds: 2 s and 5 ns give 2000000005. The change time is included
// because a program can set the modification time back, while the system updates the change time
// itself.
FileIdentity identityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Every entry below `dir` (opened without following links), in `out`; fails on a link or a
// special file, which no bundle holds.
Result<void> walk(int dir, const std::string& prefix, std::vector<Found>& out) {
    // closedir() closes the descriptor its stream was made from, so the stream gets a duplicate:
    // `dir` belongs to the caller and is still needed below for fstatat() and openat().
    const int listed = ::dup(dir);
    if (listed < 0) return fail("cannot read " + prefix + ": " + std::strerror(errno));
    std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(listed), &::closedir);
    if (!stream) {
        ::close(listed);
        return fail("cannot read " + prefix + ": " + std::strerror(errno));
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    for (const auto& name : names) {
        // The root's prefix is empty, so paths have no leading slash: `js` at the root, then
        // `js/main.js` inside it.
        const std::string path = prefix.empty() ? name : prefix + "/" + name;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail("cannot read " + path + ": " + std::strerror(errno));
        if (S_ISREG(st.st_mode)) {
            out.push_back({path, st});
        } else if (S_ISDIR(st.st_mode)) {
            // Opened relative to `dir` and without following links, so a folder swapped for a link
            // since fstatat() fails here. Folders themselves are not recorded, so an empty one
            // leaves no trace in the list.
            Fd sub{::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            if (sub.fd < 0) return fail("cannot read " + path + ": " + std::strerror(errno));
            if (auto inner = walk(sub.fd, path, out); !inner) return inner;
        } else {
            return fail(path + " is neither a file nor a folder");
        }
    }
    return {};
}

Result<std::vector<Found>> listTree(const fs::path& root) {
    Fd dir{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (dir.fd < 0) return fail("cannot open " + root.string() + ": " + std::strerror(errno));
    std::vector<Found> found;
    if (auto walked = walk(dir.fd, "", found); !walked) return std::unexpected(walked.error());
    // readdir() promises no order. checkTree() compares two lists index by index, which works only
    // if both were sorted the same way.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
    return found;
}

// The SHA-256 of the file at `path` below `root`, opened without following a link, and its
// status as read through the open descriptor.
Result<std::pair<std::string, struct stat>> hashFile(const fs::path& root, const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO put in the file's place would wait for a writer; this way
    // the open returns and the S_ISREG test rejects it.
    Fd file{::open((root / path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("cannot read " + path + ": " + std::strerror(errno));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return fail("no SHA-256");
    std::vector<unsigned char> chunk(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot read " + path + ": " + std::strerror(errno));
        if (n == 0) break;
        EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // The high half of each byte comes first: 63 gives 3 and 15, written `3f`. The 32 bytes of a
    // SHA-256 become 64 characters.
    for (unsigned i = 0; i < length; ++i) text.append({hex[digest[i] >> 4], hex[digest[i] & 15]});
    return std::pair{std::move(text), st};
}

}  // namespace

// Each file is an array of seven values without names, so their order here must stay the one
// fromJson() reads.
Json BundleManifest::toJson() const {
    Json list = Json::array();
    for (const auto& file : files)
        list.push_back(Json::array({file.path, file.size, file.sha256, file.seen.device, file.seen.inode,
                                    file.seen.modifiedNs, file.seen.changedNs}));
    return Json{{"files", std::move(list)}};
}

std::optional<BundleManifest> BundleManifest::fromJson(const Json& value) {
    if (!value.is_object() || !value.contains("files") || !value["files"].is_array()) return std::nullopt;
    BundleManifest manifest;
    try {
        for (const auto& item : value["files"]) {
            // Checked before the indexing below, which has no bounds check on a constant array. A
            // value of the wrong type throws instead and also ends in nullopt, so a partly read
            // manifest is never returned.
            if (!item.is_array() || item.size() != 7) return std::nullopt;
            manifest.files.push_back({item[0].get<std::string>(),
                                      item[1].get<std::uint64_t>(),
                                      item[2].get<std::string>(),
                                      {item[3].get<std::uint64_t>(), item[4].get<std::uint64_t>(),
                                       item[5].get<std::int64_t>(), item[6].get<std::int64_t>()}});
        }
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return manifest;
}

Result<BundleManifest> manifestOf(const fs::path& root) {
    auto found = listTree(root);
    if (!found) return std::unexpected(found.error());
    BundleManifest manifest;
    for (const auto& entry : *found) {
        auto hashed = hashFile(root, entry.path);
        if (!hashed) return std::unexpected(hashed.error());
        // Size and identity come from the descriptor that was hashed, not from the earlier
        // listing, so they belong to the file whose bytes were read.
        manifest.files.push_back({entry.path, static_cast<std::uint64_t>(hashed->second.st_size),
                                  std::move(hashed->first), identityOf(hashed->second)});
    }
    return manifest;
}

// Stops at the first difference, and `matches` is set only at the very end. `identitiesChanged`
// can be true although a later file fails the check.
TreeCheck checkTree(const fs::path& root, BundleManifest& manifest) {
    TreeCheck check;
    auto found = listTree(root);
    if (!found) {
        // A listing that fails, for instance on a link, counts as a mismatch with the error as its
        // text.
        check.difference = found.error().text;
        return check;
    }
    const auto& files = manifest.files;
    for (std::size_t i = 0; i < std::max(found->size(), files.size()); ++i) {
        if (i >= found->size() || i >= files.size() || (*found)[i].path != files[i].path) {
            // With both lists sorted, the smaller path is the odd one out. Found a, b, c against
            // recorded a, c: at index 1 b < c, so b is extra. Found a, c against a, b, c: c is not
            // below b, so b is missing.
            const bool extra = i < found->size() && (i >= files.size() || (*found)[i].path < files[i].path);
            check.difference =
                extra ? (*found)[i].path + " was not in the archive" : files[i].path + " is missing";
            return check;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The loop above has shown both lists to have the same length and paths, so one index
        // serves both.
        const struct stat& st = (*found)[i].st;
        ManifestFile& file = manifest.files[i];
        if (static_cast<std::uint64_t>(st.st_size) != file.size) {
            check.difference = file.path + " changed its size";
            return check;
        }
        if (identityOf(st) == file.seen) continue;
        // Another inode or a change since: only the bytes can tell (a tree copied from a
        // backup is the same bundle).
        auto hashed = hashFile(root, file.path);
        // A file that cannot be read again is treated like one whose bytes differ.
        if (!hashed || hashed->first != file.sha256) {
            check.difference = file.path + " changed since it was verified";
            return check;
        }
        // Remembers the new identity, so the next check against this manifest can skip the hash if
        // nothing changes.
        file.seen = identityOf(hashed->second);
        check.identitiesChanged = true;
    }
    check.matches = true;
    return check;
}

}  // namespace velquin::detail
