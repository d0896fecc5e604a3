#pragma once
#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "device/device_error.hpp"

namespace velquin {

class TaskGroup;

struct CommandOutput {
    int exitCode = 0;  // the exit status, or minus the signal that ended it
    std::string out;   // UTF-8; invalid sequences become U+FFFD
    std::string err;
    // The stream said more than the cap: the text is its beginning (cut at a character).
    bool outTruncated = false;
    bool errTruncated = false;
};

// Starts other programs for the page. Children get no descriptor of ours (the loopback server's
// socket, the log and key files stay ours): standard input on /dev/null, everything above 2
// closed, signal dispositions and mask back to their defaults. posix_spawn rather than fork:
// this process has several threads, and only spawn is safe there.
class ChildProcesses {
  public:
    // `logic` runs the waits; `reapers` owns the waits for detached children.
    ChildProcesses(boost::asio::any_io_executor logic, TaskGroup& reapers);
    ~ChildProcesses();

    // Output kept of each stream. The page asks for the output of a command it chose, so the
    // command decides how much there is: beyond the cap it is read and dropped (the child is not
    // stalled on a full pipe), and the answer says it was cut.
    static constexpr std::size_t defaultOutputCap = 8 * 1024 * 1024;

    // Runs `program` (looked up in PATH unless it names a path) with `args`, without a shell,
    // and completes when it has ended and closed its output; no time limit. An error text when
    // it cannot be started. Cancelling the wait ends the child. Logic thread only.
    boost::asio::awaitable<std::expected<CommandOutput, DeviceError>> run(
        std::string program, std::vector<std::string> args, std::size_t outputCap = defaultOutputCap);

    // Starts the program at `path` in a session of its own with all standard streams on
    // /dev/null; it outlives the client. Reaped in the background so that no zombie is left.
    // The new process's id, or an error text. Logic thread only.
    std::expected<pid_t, DeviceError> spawnDetached(const std::string& path,
                                                    const std::vector<std::string>& args);

  private:
    boost::asio::any_io_executor logic_;
    TaskGroup& reapers_;
};

}  // namespace velquin
