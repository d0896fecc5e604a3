#include "core/own_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace velquin {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

}  // namespace

std::expected<std::string, std::error_code> readOwnFile(const std::filesystem::path& file,
                                                        std::size_t limit) {
    // O_NONBLOCK: a FIFO swapped in at the name opens at once (and is then refused), never waits.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(lastError());
    Closer closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(lastError());
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
    std::string out;
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // The size is read again as the file is: one that grows meanwhile still stops at the limit.
    for (;;) {
        if (got == out.size()) {
            if (out.size() >= limit + 1) break;
            out.resize(std::min(limit + 1, out.size() + 4096));
        }
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(lastError());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    out.resize(got);
    return out;
}

}  // namespace velquin
