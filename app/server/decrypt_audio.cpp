#include "server/decrypt_audio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/percent_encoding.hpp"
#include "crypto/stream_session.hpp"
#include "log/component_logger.hpp"
#include "server/byte_range.hpp"
#include "server/detail/conditional_request.hpp"
#include "server/detail/file_handle.hpp"
#include "server/detail/file_range_body.hpp"

namespace velquin {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t aesBlock = 16;

// A query parameter, decoded as forms write it ("+" is a space); undecodable escapes stay as sent.
std::string queryParameter(std::string_view query, std::string_view name) {
    for (std::size_t start = 0; start <= query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            const std::string_view raw =
                eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
            return percentDecode(raw, true);
        }
        start = end + 1;
    }
    return {};
}

// The first decrypted bytes tell the kind of audio; "audio/mp4" when they cannot be read.
std::string_view sniff(int fd, std::int64_t length, const StreamSession& session) {
    if (length < 12) return "audio/mp4";
    unsigned char head[16] = {};
    const auto want = static_cast<size_t>(std::min<std::int64_t>(length, 16));
    if (::pread(fd, head, want, 0) != static_cast<ssize_t>(want)) return "audio/mp4";
    const auto counter = counterAt(session.iv, 0);
    auto decryptor = counter ? CtrDecryptor::create(session.key, *counter) : std::unexpected(counter.error());
    if (!decryptor || !decryptor->apply(reinterpret_cast<char*>(head), want)) return "audio/mp4";
    if (std::memcmp(head + 4, "ftyp", 4) == 0) return "audio/mp4";
    if (std::memcmp(head, "ID3", 3) == 0) return "audio/mpeg";
    if (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return "audio/mpeg";
    if (std::memcmp(head, "OggS", 4) == 0) return "audio/ogg";
    if (std::memcmp(head, "RIFF", 4) == 0) return "audio/wav";
    return "audio/mp4";
}

// What a Range header asks of the audio: here a "bytes=" value that is not two parts is no
// range at all.
ByteRangeRequest audioRange(std::optional<std::string_view> header, std::int64_t length) {
    ByteRangeRequest range = parseByteRange(header, length);
    if (range.kind == ByteRangeRequest::Kind::unsatisfiable && header && header->starts_with("bytes=") &&
        std::count(header->begin(), header->end(), '-') != 1)
        range.kind = ByteRangeRequest::Kind::whole;
    return range;
}

// Sends `head` and the bytes [start, end] of the encrypted file `fd`, decrypted on the way; what
// cut the answer short, if anything (the connection cannot go on after it).
asio::awaitable<std::optional<std::string>> sendDecrypted(detail::Connection& connection,
                                                          std::string_view head, int fd, std::int64_t start,
                                                          std::int64_t end, const StreamSession& session) {
    // The decryptor keeps its own copy of the key: disposing of the session from here on does
    // not cut off this response. It starts at the block the first byte sent is in.
    const auto counter = counterAt(session.iv, static_cast<std::uint64_t>(start / aesBlock));
    auto decryptor = counter ? CtrDecryptor::create(session.key, *counter) : std::unexpected(counter.error());
    if (!decryptor) {
        co_await connection.write(head.data(), head.size());
        co_return std::move(decryptor.error().text);
    }
    const detail::FileRangeBody decrypted(
        fd, start, end,
        [&decryptor](char* data, std::size_t size) -> std::expected<void, ServerError> {
            if (auto applied = decryptor->apply(data, size); !applied)
                return std::unexpected(
                    ServerError{ServerError::Kind::request, std::move(applied.error().text)});
            return {};
        },
        aesBlock);
    try {
        if (auto sent = co_await detail::sendWithBody(connection, head, decrypted); !sent)
            co_return std::move(sent.error().text);
    } catch (const boost::system::system_error& e) {
        co_return e.code().message();
    }
    co_return std::nullopt;
}

}  // namespace

asio::awaitable<void> serveDecryptedAudio(
    detail::Connection& connection, const detail::ServerRequest& request, std::string_view query,
    const StreamSessionStore& sessions,
    const std::function<std::optional<detail::OpenFileCache::OpenFile>(std::string_view)>& open,
    const ComponentLogger& log) {
    const std::string sid = queryParameter(query, "sid");
    const std::string p = queryParameter(query, "p");
    if (sid.empty() || p.empty())
        co_return co_await detail::sendText(connection, request, http::status::bad_request,
                                            "Missing sid or p");
    // A control character would cut the path short where the system reads it.
    if (std::any_of(p.begin(), p.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        co_return co_await detail::sendText(connection, request, http::status::bad_request, "Bad Request");
    const StreamSession* session = sessions.find(sid);
    if (session == nullptr)
        co_return co_await detail::sendText(connection, request, http::status::forbidden,
                                            "No decryption session");
    const auto opened = open(p);
    if (!opened)
        co_return co_await detail::sendText(connection, request, http::status::not_found,
                                            "Encrypted file not found");
    const int fd = opened->fd();
    const std::int64_t length = opened->size;
    // The bytes sent depend on the session's key as well as on the file, and a stream id may
    // come back with another key: no validator here would be sound, so none is sent, and a
    // conditional request is weighed as against an answer without one.
    const auto condition = detail::evaluateConditions(request, nullptr);
    using Condition = detail::ConditionOutcome::Kind;
    if (condition.kind == Condition::preconditionFailed)
        co_return co_await detail::sendText(connection, request, http::status::precondition_failed,
                                            "Precondition Failed");
    if (condition.kind == Condition::notModified)
        co_return co_await detail::sendEmpty(connection, request, http::status::not_modified);

    detail::ResponseHead response(http::status::ok, request, connection);
    response.set("Content-Type", sniff(fd, length, *session));
    detail::setCommonHeaders(response, connection);
    response.set("Accept-Ranges", "bytes");
    std::optional<std::string_view> rangeHeader;
    if (auto it = request.find(http::field::range); it != request.end() && condition.rangeAllowed)
        rangeHeader = it->value();
    const auto body = detail::applyRange(response, audioRange(rangeHeader, length), length);
    const std::int64_t start = body ? body->first : 0;
    const std::int64_t end = body ? body->second : -1;
    const std::string& head =
        response.text(static_cast<std::uint64_t>(std::max<std::int64_t>(0, end - start + 1)));
    if (!body || request.method() == http::verb::head || end < start) {
        co_await connection.write(head.data(), head.size());
        co_return;
    }

    const auto failure = co_await sendDecrypted(connection, head, fd, start, end, *session);
    if (failure) {
        log.info("decrypt-audio stream of " + p + " ended early: " + *failure);
        throw boost::system::system_error(asio::error::connection_aborted);
    }
}

}  // namespace velquin
