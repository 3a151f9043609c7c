/*
 * Starts child programs with their output on pipes, and signals and reaps them through pidfds. A
 * start makes two pipes, spawns the child, pins it with a pidfd and hands the read ends to a
 * ChildProcess. A child that must end with the program goes through fork, since its death signal
 * has to be armed between fork and exec; the others use posix_spawn. ChildLauncher does the same
 * work on its own thread and reports through a callback. Once a ChildProcess holds the pidfd, its
 * destructor sees to it that the child is killed and reaped.
 */
#include "base/child_process.h"

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <future>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmora {
namespace {

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// Close-on-exec, so a pipe never reaches a child started at the same time by another thread.
Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throwErrno(errno, "pipe2");
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The pointers lead into `path` and `arguments`, which must outlive the exec call and stay
// unchanged until then.
std::vector<char*> argumentVector(std::string& path, std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(path.data());
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

pid_t spawnWithPosixSpawn(const ChildRequest& request, const Pipe& out, const Pipe& err) {
    std::string path = request.executable.string();
    std::vector<std::string> arguments = request.arguments;
    std::vector<char*> argv = argumentVector(path, arguments);

    posix_spawn_file_actions_t actions;
    // These functions return the error code instead of setting errno. After the first failure the
    // later steps are skipped, but the actions are still destroyed.
    if (int code = ::posix_spawn_file_actions_init(&actions)) throwErrno(code, "posix_spawn_file_actions_init");
    int code = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 lack the close-on-exec flag, so they survive the exec while the
    // pipes' own descriptors do not.
    if (!code) code = ::posix_spawn_file_actions_adddup2(&actions, out.writeEnd.get(), 1);
    if (!code) code = ::posix_spawn_file_actions_adddup2(&actions, err.writeEnd.get(), 2);
    if (!code) code = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The folder changes before the exec, so a relative executable path is looked up from the new
    // folder.
    if (!code && request.workingDirectory) {
        code = ::posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory->c_str());
    }
    pid_t pid = -1;
    if (!code) code = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (code) throwErrno(code, "posix_spawn");
    return pid;
}

// Runs in the forked child: only async-signal-safe calls until exec. A
// failure is reported to the parent as the errno value on `report`.
[[noreturn]] void becomeChild(const char* path, char* const* argv, const char* directory, bool endsWithProgram,
                              pid_t parent, int out, int err, int report) {
    auto fail = [report] {
        // Saved first, since the write may change errno.
        const int code = errno;
        [[maybe_unused]] ssize_t ignored = ::write(report, &code, sizeof code);
        ::_exit(127);
    };
    if (endsWithProgram) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
        // The parent may have ended before the death signal was armed.
        if (::getppid() != parent) ::_exit(127);
    }
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) fail();
    if (directory && ::chdir(directory) != 0) fail();
    // Closes everything above 2 except `report`: with `report` at 7, 3 to 6 here and 8 upwards
    // next. At 3 there is nothing below it to close. `report` itself is close-on-exec, so a
    // successful exec closes it.
    if (report > 3) ::close_range(3, static_cast<unsigned>(report - 1), 0);
    ::close_range(static_cast<unsigned>(report + 1), ~0U, 0);
    ::execve(path, argv, environ);
    // Reached only when execve failed, as it doesn't return otherwise.
    fail();
    ::_exit(127);
}

pid_t spawnWithFork(const ChildRequest& request, const Pipe& out, const Pipe& err) {
    // All strings and the argument vector are built before the fork, because the child may not
    // allocate memory.
    std::string path = request.executable.string();
    std::vector<std::string> arguments = request.arguments;
    std::vector<char*> argv = argumentVector(path, arguments);
    const char* directory = request.workingDirectory ? request.workingDirectory->c_str() : nullptr;
    Pipe report = makePipe();

    // Taken before the fork, so that the child can tell whether it has been given another parent
    // since.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throwErrno(errno, "fork");
    if (pid == 0) {
        becomeChild(path.c_str(), argv.data(), directory, request.endsWithProgram, parent, out.writeEnd.get(),
                    err.writeEnd.get(), report.writeEnd.get());
    }
    // While the parent held a write end of its own, the read below would never see the end of the
    // pipe after a successful exec.
    report.writeEnd = UniqueFd();
    int code = 0;
    ssize_t count;
    do {
        // Blocks until the exec closes the pipe, which reads 0 bytes, or until the child has sent
        // its errno value.
        count = ::read(report.readEnd.get(), &code, sizeof code);
    } while (count < 0 && errno == EINTR);
    if (count == sizeof code) {
        // The failed child is reaped here, as no ChildProcess will exist to do it.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        throwErrno(code, "exec");
    }
    return pid;
}

}  // namespace

UniqueFd openPidfd(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) throwErrno(errno, "pidfd_open");
    return UniqueFd(fd);
}

namespace {

// Without a pidfd no ChildProcess can look after the child, so it is killed and reaped by number
// before the error goes on.
UniqueFd pinOrKill(pid_t pid) {
    try {
        return openPidfd(pid);
    } catch (...) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        throw;
    }
}

}  // namespace

ChildProcess ChildProcess::spawn(const ChildRequest& request) {
    if (request.endsWithProgram) throw std::logic_error("a child that ends with the program needs a ChildLauncher");
    Pipe out = makePipe();
    Pipe err = makePipe();
    const pid_t pid = spawnWithPosixSpawn(request, out, err);
    UniqueFd pidfd = pinOrKill(pid);
    // Only the read ends move out. The write ends stay behind in the local pipes, since a reader
    // sees the end of the output only when no write end is left open.
    return ChildProcess(pid, std::move(pidfd), std::move(out.readEnd), std::move(err.readEnd));
}

ChildLauncher::ChildLauncher() : thread_("launcher", 1) {}

ChildLauncher::~ChildLauncher() = default;

void ChildLauncher::launch(ChildRequest request, Started started) {
    asio::post(thread_.executor(), [request = std::move(request), started = std::move(started)] {
        std::optional<ChildProcess> child;
        std::exception_ptr failure;
        try {
            Pipe out = makePipe();
            Pipe err = makePipe();
            const pid_t pid =
                request.endsWithProgram ? spawnWithFork(request, out, err) : spawnWithPosixSpawn(request, out, err);
            UniqueFd pidfd = pinOrKill(pid);
            child.emplace(ChildProcess(pid, std::move(pidfd), std::move(out.readEnd), std::move(err.readEnd)));
        } catch (...) {
            failure = std::current_exception();
        }
        // Called outside the try block, so an exception from the callback is not taken for a
        // failed start. Either the child or the failure is set, not both.
        started(std::move(child), failure);
    });
}

// Must not be called from a `Started` callback: the launcher's only thread would wait for itself.
ChildProcess ChildLauncher::launchAndWait(const ChildRequest& request) {
    std::promise<ChildProcess> result;
    auto future = result.get_future();
    launch(request, [&result](std::optional<ChildProcess> child, std::exception_ptr failure) {
        if (failure) {
            result.set_exception(failure);
        } else {
            result.set_value(std::move(*child));
        }
    });
    return future.get();
}

ChildProcess::ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd out, UniqueFd err)
    : pid_(pid), pidfd_(std::move(pidfd)), stdout_(std::move(out)), stderr_(std::move(err)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(std::move(other.pidfd_)), stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)), status_(other.status_) {}

ChildProcess::~ChildProcess() {
    // An object that was moved from holds no pidfd, and a reaped child needs nothing more.
    if (pidfd_.get() < 0 || status_) return;
    signal(SIGKILL);
    // The pidfd turns readable when the child ends, so this wait is usually short and takes at
    // most 100 ms.
    pollfd ended{pidfd_.get(), POLLIN, 0};
    ::poll(&ended, 1, 100);
    if (reap()) return;
    // Still dying (blocked in the kernel): reap it later rather than wait here.
    std::thread([pidfd = std::make_shared<UniqueFd>(std::move(pidfd_))] {
        siginfo_t info{};
        while (::waitid(P_PIDFD, static_cast<id_t>(pidfd->get()), &info, WEXITED) < 0 && errno == EINTR) {}
    }).detach();
}

std::optional<int> ChildProcess::reap() {
    // A child can be reaped only once, so the status is kept for later calls.
    if (status_) return status_;
    siginfo_t info{};
    int result;
    do {
        // With WNOHANG a running child gives success and leaves `si_pid` at 0, which is why `info`
        // starts zeroed.
        result = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        // Reaped elsewhere (SIGCHLD ignored): the child is gone without a status.
        status_ = -1;
    } else if (info.si_pid != 0) {
        status_ = info.si_status;
    }
    return status_;
}

bool ChildProcess::signal(int number) const {
    return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), number, nullptr, 0) == 0;
}

}  // namespace velmora
