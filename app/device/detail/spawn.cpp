/*
 * Starts child processes through posix_spawn and supplies the descriptors used to watch them. A
 * request is first turned into file actions and attributes, which the child applies before its
 * program runs, and then into an argument vector for the spawn call. Pipe ends and pidfds come
 * back as move-only owners, so a failure on the way closes what was already opened.
 */
#include "device/detail/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
// Some releases of this header declare its functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace velquin::detail {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Moving an object onto itself must not close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// posix_spawn's two attribute objects, destroyed on every path.
struct SpawnSetup {
    // Both objects are initialised in the constructor, so the destructor can destroy them whether
    // or not prepare succeeded.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int prepare(SpawnSetup& setup, const SpawnRequest& request) {
    auto& actions = setup.actions;
    // These functions return an error number instead of setting errno. Combining them with OR
    // tells only whether any failed, which is why the caller reports a general text and not
    // strerror.
    int failed = 0;
    // The child performs the actions in the order they are added. dup2 leaves descriptors 1 and 2
    // without close-on-exec, so they survive the exec, and the sources must still be open at that
    // point: closing everything from 3 up therefore comes last.
    failed |= request.out >= 0
                  ? posix_spawn_file_actions_adddup2(&actions, request.out, STDOUT_FILENO)
                  : posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    failed |= request.err >= 0
                  ? posix_spawn_file_actions_adddup2(&actions, request.err, STDERR_FILENO)
                  : posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The headless mode reads its requests from our standard input: a child must not take them.
    failed |= posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Our descriptors are close-on-exec already; this also covers those a library opened without.
    failed |= posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // Ignored signals (SIGPIPE for the sockets) and our mask would otherwise pass to the child.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // The signal sets take effect only when their flags are set; filling them in alone would
    // change nothing in the child.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (request.newSession) flags |= POSIX_SPAWN_SETSID;
    failed |= posix_spawnattr_setsigdefault(&setup.attributes, &all);
    failed |= posix_spawnattr_setsigmask(&setup.attributes, &none);
    failed |= posix_spawnattr_setflags(&setup.attributes, flags);
    return failed;
}

}  // namespace

std::expected<pid_t, DeviceError> spawnChild(const SpawnRequest& request) {
    SpawnSetup setup;
    if (prepare(setup, request) != 0)
        return std::unexpected(
            DeviceError{DeviceError::Kind::start, request.program + ": cannot prepare the start"});
    std::vector<char*> argv;
    // argv[0] is the program as the caller wrote it. The pointers refer to the request's strings,
    // which must stay alive and unchanged until the spawn call returns; exec does not write
    // through them, hence the const_cast.
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The child inherits this process's environment, and both calls return the error number
    // directly, so strerror gets that value and not errno.
    const int failed = request.searchPath ? posix_spawnp(&pid, request.program.c_str(), &setup.actions,
                                                         &setup.attributes, argv.data(), environ)
                                          : posix_spawn(&pid, request.program.c_str(), &setup.actions,
                                                        &setup.attributes, argv.data(), environ);
    if (failed != 0)
        return std::unexpected(
            DeviceError{DeviceError::Kind::start, request.program + ": " + std::strerror(failed)});
    return pid;
}

std::expected<std::pair<UniqueFd, UniqueFd>, DeviceError> makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return systemError("pipe: ");
    return std::pair{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

std::expected<UniqueFd, DeviceError> openPidFd(pid_t pid) {
    const int fd = pidfd_open(pid, 0);
    if (fd < 0) return systemError("pidfd_open: ");
    return UniqueFd(fd);
}

}  // namespace velquin::detail
