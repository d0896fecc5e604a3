/*
 * Pulls one text value out of an encrypted record in a single pass: blocks read from a descriptor
 * go into the decrypting stream, whose callback hands each piece of plain text to the key scanner.
 * The stream is finished before the scanner, so the scanner's answer counts only once decryption
 * has ended without error. A failure at any step returns at once, and the handle's destructor
 * closes the descriptor on each way out.
 */
#include "storage/stored_creation_time.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/json_key_scanner.hpp"
#include "crypto/crypto_service.hpp"
#include "storage/local_storage_service.hpp"

namespace velquin {

namespace {

struct FileHandle {
    int fd;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

std::error_code lastError() {
    return {errno, std::generic_category()};
}

}  // namespace

Result<std::optional<std::string>> storedCreationTime(const std::filesystem::path& file,
                                                      const CryptoService& crypto) {
    // A FIFO or a device in the place of a record would block the save or never end: only a
    // regular file is read (opening does not wait for a FIFO's writer).
    const FileHandle handle{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (handle.fd < 0) return fail(fileSystemError("Cannot open file", file, lastError()));
    struct stat status {};
    // Asked of the open descriptor, not the path, so the file whose type is checked is the file
    // that is read, even if the path is replaced meanwhile.
    if (::fstat(handle.fd, &status) != 0) return fail(fileSystemError("Cannot open file", file, lastError()));
    if (!S_ISREG(status.st_mode)) return fail("Not a regular file, path = '" + file.string() + "'");

    // Declared before the stream because the stream's callback refers to it.
    JsonKeyScanner scanner("createdAt");
    auto stream = crypto.openingStream([&scanner](std::string_view plain) { scanner.feed(plain); });
    if (!stream) return fail(stream.error().text);
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(handle.fd, chunk.data(), chunk.size());
        // A signal that interrupts the read has consumed nothing, so the same read is simply tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fileSystemError("Cannot open file", file, lastError()));
        if (n == 0) break;
        if (auto opened = stream->append(std::string_view(chunk.data(), static_cast<size_t>(n))); !opened)
            return fail(opened.error().text);
    }
    if (auto opened = stream->finish(); !opened) return fail(opened.error().text);
    auto found = scanner.finish();
    if (!found) return fail("Decrypted text is not JSON");
    if (found->type != Json::value_t::object)
        return fail("record is " + describeJsonType(Json(found->type)) + ", not an object");
    return std::move(found->text);
}

}  // namespace velquin
