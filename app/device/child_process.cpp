#include "device/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/task_group.hpp"
#include "core/utf8.hpp"
#include "device/detail/spawn.hpp"

namespace velquin {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto tupled = asio::as_tuple(asio::use_awaitable);

// A started child that has not been reaped yet: if the wait is abandoned (the client is
// closing), the child is ended rather than left running unwatched.
class RunningChild {
  public:
    explicit RunningChild(pid_t pid) : pid_(pid) {}
    ~RunningChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    // The exit status once the child has ended (its pidfd is readable).
    int reap() {
        int status = 0;
        const pid_t pid = std::exchange(pid_, -1);
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    }

  private:
    pid_t pid_;
};

// Reads the stream to its end, keeping at most `cap` bytes; `cut` tells whether more came.
asio::awaitable<void> readAll(asio::readable_pipe& pipe, std::string& into, std::size_t cap, bool& cut) {
    std::array<char, 65536> chunk;
    for (;;) {
        const auto [ec, n] = co_await pipe.async_read_some(asio::buffer(chunk), tupled);
        const std::size_t kept = std::min(n, cap - std::min(cap, into.size()));
        into.append(chunk.data(), kept);
        if (kept < n) cut = true;
        // Abandoned: the child is ended by its guard, not waited for.
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return;  // end of output (or the pipe broke: what came so far is the output)
    }
}

asio::awaitable<void> awaitExit(asio::posix::stream_descriptor& pidfd) {
    co_await pidfd.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
}

asio::awaitable<void> reapDetached(asio::posix::stream_descriptor pidfd, pid_t pid) {
    co_await awaitExit(pidfd);
    ::waitpid(pid, nullptr, WNOHANG);
}

}  // namespace

ChildProcesses::ChildProcesses(asio::any_io_executor logic, TaskGroup& reapers)
    : logic_(std::move(logic)), reapers_(reapers) {}

ChildProcesses::~ChildProcesses() = default;

namespace {

// The kept bytes of a cut stream, without the character the cap split (which would otherwise
// end the text in a replacement character that the command never wrote).
std::string keptText(std::string raw, bool cut) {
    if (cut) {
        std::size_t lead = raw.size();
        while (lead > 0 && raw.size() - lead < 3 &&
               (static_cast<unsigned char>(raw[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const auto c = static_cast<unsigned char>(raw[lead - 1]);
            const std::size_t length = c >= 0xF0 && c <= 0xF4   ? 4
                                       : c >= 0xE0 && c <= 0xEF ? 3
                                       : c >= 0xC2 && c <= 0xDF ? 2
                                                                : 0;
            if (length > raw.size() - (lead - 1)) raw.resize(lead - 1);
        }
    }
    return lossyUtf8(raw);
}

}  // namespace

asio::awaitable<std::expected<CommandOutput, DeviceError>> ChildProcesses::run(std::string program,
                                                                               std::vector<std::string> args,
                                                                               std::size_t outputCap) {
    auto out = detail::makePipe();
    if (!out) co_return std::unexpected(out.error());
    auto err = detail::makePipe();
    if (!err) co_return std::unexpected(err.error());
    const auto pid = detail::spawnChild({.program = program,
                                         .args = args,
                                         .searchPath = true,
                                         .out = out->second.get(),
                                         .err = err->second.get()});
    if (!pid) co_return std::unexpected(pid.error());
    RunningChild child(*pid);
    out->second = detail::UniqueFd();  // the child's ends: our copies would keep the pipes open
    err->second = detail::UniqueFd();
    auto pidfd = detail::openPidFd(*pid);
    if (!pidfd) co_return std::unexpected(pidfd.error());

    asio::readable_pipe outPipe(logic_, out->first.release());
    asio::readable_pipe errPipe(logic_, err->first.release());
    asio::posix::stream_descriptor exited(logic_, pidfd->release());
    CommandOutput result;
    std::string rawOut, rawErr;
    co_await (readAll(outPipe, rawOut, outputCap, result.outTruncated) &&
              readAll(errPipe, rawErr, outputCap, result.errTruncated) && awaitExit(exited));
    result.exitCode = child.reap();
    result.out = keptText(std::move(rawOut), result.outTruncated);
    result.err = keptText(std::move(rawErr), result.errTruncated);
    co_return result;
}

std::expected<pid_t, DeviceError> ChildProcesses::spawnDetached(const std::string& path,
                                                                const std::vector<std::string>& args) {
    const auto pid = detail::spawnChild({.program = path, .args = args, .newSession = true});
    if (!pid) return pid;
    if (auto pidfd = detail::openPidFd(*pid))
        reapers_.spawn(reapDetached(asio::posix::stream_descriptor(logic_, pidfd->release()), *pid));
    return pid;
}

}  // namespace velquin
