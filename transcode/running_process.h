#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_process.h"

namespace velmora {

// One long-running ffmpeg of a transcode: the latest progress values it
// writes on standard output ("key=value" lines), the recent tail of its error
// output, and whether its owner stopped it. The child is killed when this
// program ends, however it ends. Always owned by a shared_ptr.
//
// A watcher thread drains both pipes and waits for the exit; it holds this
// object weakly, so releasing the last reference does not stop the child: its
// output is then dropped and the exit is reported with the flag false.
class RunningProcess : public std::enable_shared_from_this<RunningProcess> {
public:
    // Called once on the watcher thread after the child ended and both pipes
    // reached end of file, so the error tail is complete by then. Move to your
    // own executor from here.
    using ExitHandler = std::function<void(std::int32_t status, bool intentionallyStopped)>;
    // Called once on the launcher's thread, before the exit is reported: the
    // child's number, or 0 and the std::system_error of a start that failed.
    using StartHandler = std::function<void(pid_t pid, std::exception_ptr failure)>;

    static std::shared_ptr<RunningProcess> make(std::filesystem::path executable, std::vector<std::string> arguments,
                                                std::optional<std::filesystem::path> workingDirectory = std::nullopt);

    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    // Starts the child on the launcher's thread, at most once, without
    // waiting for it. A `stop` that comes first kills the child as it starts.
    void startRunningProcess(ChildLauncher& launcher, StartHandler onStart, ExitHandler onExit);
    // The same, waiting until the child started (tools and tests). Throws
    // std::system_error with the system's reason when it can't start.
    void startRunningProcess(ChildLauncher& launcher, ExitHandler onExit);

    // 0 before the start.
    pid_t processIdentifier() const;
    // Between a successful start and the reap of the child.
    bool isRunning() const;
    // Pauses (SIGSTOP) and resumes (SIGCONT); false when the child is gone.
    bool sendSignal(int number) const;
    // Marks the run as stopped by its owner, then resumes and kills the
    // child. The owner unregisters the process number itself.
    void stop();

    bool intentionallyStopped() const;
    std::map<std::string, std::string> progress() const;
    // The last 6 non-empty lines of the error tail, joined by a line feed.
    std::string errorSummary() const;

private:
    explicit RunningProcess(ChildRequest request);
    static void watch(std::weak_ptr<RunningProcess> owner, std::shared_ptr<ChildProcess> child, UniqueFd out,
                      UniqueFd err, ExitHandler onExit);

    std::shared_ptr<ChildProcess> child() const;

    ChildRequest request_;
    bool started_ = false;

    mutable std::mutex lock_;
    std::shared_ptr<ChildProcess> child_;
    std::string errorTail_;
    std::string progressBuffer_;
    std::map<std::string, std::string> progress_;
    bool intentionallyStopped_ = false;
};

// The pipe steps, applied under the object's lock.

// Appends `bytes`; past 8192 bytes the tail keeps only its last 4096.
void appendErrorTail(std::string& tail, std::string_view bytes);
// Appends `bytes` to `buffer` and moves every complete "key=value" line into
// `progress` (the text after the first "=" is the value, nothing trimmed).
void parseProgressLines(std::string& buffer, std::map<std::string, std::string>& progress, std::string_view bytes);
// The last 6 non-empty lines of `tail` decoded as UTF-8, joined by a line feed.
std::string summarizeErrorTail(std::string_view tail);

}  // namespace velmora
