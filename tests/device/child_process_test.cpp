#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/task_group.hpp"
#include "device/child_process.hpp"

namespace velquin {
namespace {

struct ChildProcessTest : ::testing::Test {
    boost::asio::io_context context;
    TaskGroup reapers{context.get_executor(), [](std::exception_ptr) { FAIL() << "reaper failed"; }};
    ChildProcesses children{context.get_executor(), reapers};

    std::expected<CommandOutput, DeviceError> run(std::string program, std::vector<std::string> args,
                                                  std::size_t cap = ChildProcesses::defaultOutputCap) {
        std::optional<std::expected<CommandOutput, DeviceError>> outcome;
        boost::asio::co_spawn(
            context,
            [&]() -> boost::asio::awaitable<void> { outcome = co_await children.run(program, args, cap); },
            boost::asio::detached);
        context.run();
        context.restart();
        return outcome.value();
    }
};

TEST_F(ChildProcessTest, AnyExitStatusIsAnAnswer) {
    struct Case {
        std::string script;
        int exitCode;
        std::string out, err;
    };
    const Case cases[] = {
        {"echo out; echo err >&2; exit 2", 2, "out\n", "err\n"},
        {"printf 'a\\377b\\303'", 0,
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD",
         ""},  // not UTF-8
        {"printf 'caf\\303\\251'", 0, "caf\xC3\xA9", ""},
        {"kill -9 $$", -9, "", ""},
    };
    for (const Case& c : cases) {
        const auto output = run("sh", {"-c", c.script});
        ASSERT_TRUE(output) << output.error().text;
        EXPECT_EQ(output->exitCode, c.exitCode) << c.script;
        EXPECT_EQ(output->out, c.out) << c.script;
        EXPECT_EQ(output->err, c.err) << c.script;
    }
}

TEST_F(ChildProcessTest, UnknownProgramIsAnError) {
    const auto output = run("velquin-no-such-program", {});
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error(),
              (DeviceError{DeviceError::Kind::start, "velquin-no-such-program: No such file or directory"}));
}

TEST_F(ChildProcessTest, LargeOutputOnBothStreams) {
    // Both pipes fill up while the other is being read: neither may stall the child, not even
    // past the 8 MiB kept of a stream (the rest is read and dropped).
    const auto output =
        run("sh", {"-c", "head -c 10485760 /dev/zero | tr '\\0' a; head -c 1048576 /dev/zero >&2; exit 3"});
    ASSERT_TRUE(output) << output.error().text;
    EXPECT_EQ(output->exitCode, 3);
    EXPECT_EQ(output->out.size(), 8'388'608u);
    EXPECT_TRUE(output->outTruncated);
    EXPECT_EQ(output->out.find_first_not_of('a'), std::string::npos);
    EXPECT_EQ(output->err.size(), 1'048'576u);
    EXPECT_FALSE(output->errTruncated);
}

TEST_F(ChildProcessTest, OutputPastTheCapIsCutAtACharacter) {
    struct Case {
        std::string script;
        std::size_t cap;
        std::string out;
        bool cut;
    };
    const Case cases[] = {
        {"printf 'abcdef'", 6, "abcdef", false},                     // exactly the cap: whole
        {"printf 'abcdefg'", 6, "abcdef", true},                     // one byte over
        {"printf 'abcd\\303\\251'", 5, "abcd", true},                // "é" split by the cap: left out whole
        {"printf 'ab\\342\\202\\254x'", 5, "ab\xE2\x82\xAC", true},  // "€" ends at the cap
        {"printf 'a\\377\\377'", 2, "a\xEF\xBF\xBD", true},          // a byte that is not UTF-8 stays marked
    };
    for (const Case& c : cases) {
        const auto output = run("sh", {"-c", c.script}, c.cap);
        ASSERT_TRUE(output) << output.error().text;
        EXPECT_EQ(output->out, c.out) << c.script;
        EXPECT_EQ(output->outTruncated, c.cut) << c.script;
    }
}

TEST_F(ChildProcessTest, ChildrenGetNoneOfOurDescriptors) {
    // A descriptor opened without close-on-exec, as a careless library would.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    // ls lists the shell's descriptors (a glob in the shell would list its own directory handle).
    const auto output = run("sh", {"-c", "ls /proc/$$/fd; readlink /proc/$$/fd/0"});
    ::close(leaky);
    ASSERT_TRUE(output) << output.error().text;
    EXPECT_EQ(output->out, "0\n1\n2\n/dev/null\n");
}

// The descriptors a process has open, as "number target", sorted; those that close while
// being listed are left out.
std::vector<std::string> openDescriptors(pid_t pid) {
    std::vector<std::string> open;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec) open.push_back(entry.path().filename().string() + " " + target.string());
    }
    std::ranges::sort(open);
    return open;
}

// Looked at from outside while it runs: a shell inside would list its own redirections.
TEST_F(ChildProcessTest, DetachedChildLeadsItsSessionAndIsReaped) {
    const int leaky = ::open("/dev/null", O_RDONLY);
    const auto pid = children.spawnDetached("/bin/sleep", {"30"});
    ::close(leaky);
    ASSERT_TRUE(pid) << pid.error().text;
    // Right after the exec the new program's loader opens and closes its libraries (descriptor 3
    // for a moment): list until the set settles. One we leaked would stay, and fail the check.
    std::vector<std::string> open;
    for (int attempt = 0; attempt < 200; ++attempt) {
        open = openDescriptors(*pid);
        if (open.size() <= 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(open, (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
    std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
    std::string field;
    for (int i = 0; i < 6; ++i) stat >> field;  // pid (comm) state ppid pgrp session
    EXPECT_EQ(field, std::to_string(*pid));
    ::kill(*pid, SIGTERM);
    context.run();  // until the reaper has seen the child end
    context.restart();
    EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1);  // no zombie left: reaped already
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace velquin
