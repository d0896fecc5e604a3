#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace velquin {

// Reads a file the client keeps in its own folders (the kept port, the TLS pair, the bundle
// store's trust state, WebKit's origin files): never through a symbolic link at its name (ELOOP),
// only a regular file (a FIFO would hold the thread, a device could be read without end: EINVAL
// for anything else), and at most `limit` bytes (EFBIG beyond). Any thread.
std::expected<std::string, std::error_code> readOwnFile(const std::filesystem::path& file, std::size_t limit);

}  // namespace velquin
