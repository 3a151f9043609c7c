#pragma once

#include <sys/types.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/growing_pool.h"
#include "base/unique_fd.h"

namespace velmora {

struct ChildRequest {
    // Run exactly this file: there is no shell and no PATH search.
    std::filesystem::path executable;
    // Passed one by one as they are; argv[0] is the executable's path.
    std::vector<std::string> arguments;
    // Nothing keeps the program's current folder.
    std::optional<std::filesystem::path> workingDirectory;
    // The child gets SIGKILL when this program ends, however it ends; such a
    // child is started by a `ChildLauncher`.
    bool endsWithProgram = false;
};

// A started child program. Its standard input is /dev/null, its standard
// output and error are two separate pipes whose read ends this object hands
// out, and it inherits no other descriptor, the environment and (unless told
// otherwise) the current folder. The child is known by a pidfd, so signals
// never reach a process that later got the same number.
class ChildProcess {
public:
    // Throws std::system_error carrying the reason the program couldn't start,
    // std::logic_error for a request that must end with the program.
    static ChildProcess spawn(const ChildRequest& request);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    // A child that has not been reaped yet is killed and reaped.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Becomes readable once the child has ended.
    int pidDescriptor() const { return pidfd_.get(); }

    UniqueFd takeStdout() { return std::move(stdout_); }
    UniqueFd takeStderr() { return std::move(stderr_); }

    // The termination status once the child has ended: its exit code, or the
    // number of the signal that ended it; -1 when the system kept no status.
    // Nothing while it still runs. Never blocks.
    std::optional<int> reap();

    // False once the child is gone.
    bool signal(int number) const;

private:
    friend class ChildLauncher;
    ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd out, UniqueFd err);

    pid_t pid_;
    UniqueFd pidfd_;
    UniqueFd stdout_;
    UniqueFd stderr_;
    std::optional<int> status_;
};

// Starts the children that must end with the program. The death signal goes
// out when the thread that forked ends, not the process, so they are all
// forked from one thread of this launcher, started at the first launch and
// kept until `join`, which the owner calls once no such child is left.
//
//   ChildLauncher launcher;
//   launcher.launch(request, [](std::optional<ChildProcess> child, std::exception_ptr failure) { ... });
//
// `launch` never waits: a caller on a strand or an event loop goes on while
// the child starts, and hears of it on the launcher's thread.
class ChildLauncher {
public:
    // On the launcher's thread: the started child, or the std::system_error of a failed start.
    using Started = std::function<void(std::optional<ChildProcess> child, std::exception_ptr failure)>;

    ChildLauncher();
    ~ChildLauncher();
    ChildLauncher(const ChildLauncher&) = delete;
    ChildLauncher& operator=(const ChildLauncher&) = delete;

    void launch(ChildRequest request, Started started);
    // Blocks until the child started (tools and tests); throws as ChildProcess::spawn does.
    ChildProcess launchAndWait(const ChildRequest& request);

    // Threads started so far (0 or 1).
    std::size_t threadCount() const { return thread_.threadCount(); }
    void join() { thread_.join(); }
    void dropWork() { thread_.dropWork(); }

private:
    GrowingPool thread_;
};

// Pins process `pid`: its signals then can't reach a later process given the
// same number. Throws std::system_error when the process is gone or not ours to see.
UniqueFd openPidfd(pid_t pid);

}  // namespace velmora
