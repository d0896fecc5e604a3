#include "log/log_part.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_file.hpp"

namespace velquin::log_part {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Where to end a piece that starts at `text`'s beginning and may take `max` bytes.
std::size_t cutAt(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text.size();
    if (const auto feed = text.rfind('\n', max - 1); feed != std::string_view::npos && feed >= max / 2)
        return feed + 1;
    // No line feed late enough: back off to the start of a character (at most three bytes).
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 && max - cut < 3) --cut;
    return cut == 0 ? max : cut;
}

}  // namespace

std::vector<std::string_view> pieces(std::string_view text, std::size_t max) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t cut = cutAt(text, max);
        out.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    return out;
}

std::error_code appendRecord(const std::filesystem::path& part, std::string_view sealed) {
    // Read as well as write: the last byte decides whether the record needs a line feed first.
    const int fd = ::open(part.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return lastError();
    struct stat st {};
    std::error_code ec;
    if (::fstat(fd, &st) != 0) ec = lastError();
    std::string record;
    if (!ec && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) != 1) ec = lastError();
        if (last != '\n') record.push_back('\n');
    }
    if (!ec) {
        record.append(sealed).push_back('\n');
        ec = writeAll(fd, record);
        // All or nothing: a torn record is cut back off. Should that fail too, the next record
        // still starts on a line of its own (see above) and costs nothing but the torn one.
        if (ec && ::ftruncate(fd, st.st_size) != 0) {
        }
        if (!ec && ::fdatasync(fd) != 0) ec = lastError();
    }
    ::close(fd);
    return ec;
}

Opened open(std::string_view stored,
            const std::function<std::optional<std::string>(std::string_view)>& openRecord) {
    Opened opened;
    while (!stored.empty()) {
        const auto end = stored.find('\n');
        const std::string_view record = stored.substr(0, end);
        if (!record.empty()) {
            if (auto text = openRecord(record))
                opened.text += *text;
            else
                ++opened.unreadable;
        }
        if (end == std::string_view::npos) break;
        stored.remove_prefix(end + 1);
    }
    return opened;
}

}  // namespace velquin::log_part
