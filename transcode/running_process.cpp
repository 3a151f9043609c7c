/*
 * Runs one child process and turns what it writes into state that other threads can read. The
 * launch callback stores the child, reports the start and hands both pipes to a detached thread
 * running `watch`, which fills the progress map and the error tail and reports the exit. `lock_`
 * guards what callback, watcher and callers share; it is held only for short copies and updates,
 * and no handler runs under it.
 */
#include "transcode/running_process.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <future>
#include <stdexcept>
#include <thread>

#include "base/utf8_text.h"

namespace velmora {
namespace {

constexpr size_t errorTailLimit = 8192;
constexpr size_t errorTailKept = 4096;
constexpr size_t summaryLines = 6;

}  // namespace

// Cutting to half the limit rather than to the limit itself keeps the erase rare. A tail of 8000
// bytes that gets 500 more reaches 8500, so the first 4404 go.
void appendErrorTail(std::string& tail, std::string_view bytes) {
    tail.append(bytes);
    if (tail.size() > errorTailLimit) tail.erase(0, tail.size() - errorTailKept);
}

// Bytes after the last line feed wait in `buffer`: if one read ends in "fps=2" and the next begins
// with "5" and a line feed, fps becomes 25. Lines without "=" are dropped, and a repeated key
// takes the newer value.
void parseProgressLines(std::string& buffer, std::map<std::string, std::string>& progress, std::string_view bytes) {
    buffer.append(bytes);
    size_t start = 0;
    for (size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
        // Repairing whole lines, not raw reads, lets a character split between two reads come
        // together first.
        const std::string line = repairedUTF8(std::string_view(buffer).substr(start, end - start));
        const size_t equals = line.find('=');
        if (equals != std::string::npos) progress[line.substr(0, equals)] = line.substr(equals + 1);
    }
    buffer.erase(0, start);
}

std::string summarizeErrorTail(std::string_view tail) {
    const std::string text = repairedUTF8(tail);
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    std::string summary;
    // With 9 lines `first` is 3, so the lines at 3 to 8 are joined; with 6 or fewer it is 0.
    const size_t first = lines.size() > summaryLines ? lines.size() - summaryLines : 0;
    for (size_t index = first; index < lines.size(); ++index) {
        if (!summary.empty()) summary += '\n';
        summary += lines[index];
    }
    return summary;
}

std::shared_ptr<RunningProcess> RunningProcess::make(std::filesystem::path executable,
                                                     std::vector<std::string> arguments,
                                                     std::optional<std::filesystem::path> workingDirectory) {
    return std::shared_ptr<RunningProcess>(new RunningProcess(
        {std::move(executable), std::move(arguments), std::move(workingDirectory), /*endsWithProgram=*/true}));
}

RunningProcess::RunningProcess(ChildRequest request) : request_(std::move(request)) {}

RunningProcess::~RunningProcess() = default;

void RunningProcess::startRunningProcess(ChildLauncher& launcher, StartHandler onStart, ExitHandler onExit) {
    if (started_) throw std::logic_error("RunningProcess started twice");
    started_ = true;
    launcher.launch(request_, [weak = weak_from_this(), onStart = std::move(onStart), onExit = std::move(onExit)](
                                  std::optional<ChildProcess> started, std::exception_ptr failure) mutable {
        if (failure) {
            onStart(0, failure);
            return;
        }
        auto child = std::make_shared<ChildProcess>(std::move(*started));
        UniqueFd out = child->takeStdout();
        UniqueFd err = child->takeStderr();
        bool stopped = false;
        if (const auto self = weak.lock()) {
            // Storing the child and reading the flag under one lock closes the race with `stop`:
            // either the flag is already set here, or `stop` finds the child afterwards and
            // signals it itself.
            std::lock_guard guard(self->lock_);
            self->child_ = child;
            stopped = self->intentionallyStopped_;
        }
        // Stopped while it started: it never gets to run.
        if (stopped) child->signal(SIGKILL);
        // Called before the watcher exists, so the start handler returns before the exit handler
        // can run.
        onStart(child->pid(), nullptr);
        std::thread(&RunningProcess::watch, std::move(weak), child, std::move(out), std::move(err), std::move(onExit))
            .detach();
    });
}

void RunningProcess::startRunningProcess(ChildLauncher& launcher, ExitHandler onExit) {
    std::promise<void> started;
    auto result = started.get_future();
    // The handler may refer to the local promise because `get` below blocks until it is settled; a
    // failure is rethrown there.
    startRunningProcess(
        launcher,
        [&started](pid_t, std::exception_ptr failure) {
            if (failure) {
                started.set_exception(failure);
            } else {
                started.set_value();
            }
        },
        std::move(onExit));
    result.get();
}

void RunningProcess::watch(std::weak_ptr<RunningProcess> owner, std::shared_ptr<ChildProcess> child, UniqueFd out,
                           UniqueFd err, ExitHandler onExit) {
    enum { outIndex, errIndex, exitIndex };
    std::array<pollfd, 3> watched{
        {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {child->pidDescriptor(), POLLIN, 0}}};
    std::int32_t status = -1;
    std::array<char, 64 * 1024> chunk;
    // poll skips entries with a negative descriptor, so -1 marks a source as finished.
    auto finished = [&](int index) { watched[index].fd = -1; };

    while (watched[outIndex].fd >= 0 || watched[errIndex].fd >= 0 || watched[exitIndex].fd >= 0) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int index : {outIndex, errIndex}) {
            if (watched[index].fd < 0 || watched[index].revents == 0) continue;
            // One read per wakeup is enough, as poll reports leftover bytes again. A hang-up also
            // leads here and ends in a count of 0.
            const ssize_t count = ::read(watched[index].fd, chunk.data(), chunk.size());
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                finished(index);
                continue;
            }
            const std::string_view bytes(chunk.data(), static_cast<size_t>(count));
            // The bytes are read even without an owner, or the child could block on a full pipe.
            if (auto self = owner.lock()) {
                std::lock_guard guard(self->lock_);
                if (index == outIndex) {
                    parseProgressLines(self->progressBuffer_, self->progress_, bytes);
                } else {
                    appendErrorTail(self->errorTail_, bytes);
                }
            }
        }
        if (watched[exitIndex].fd >= 0 && watched[exitIndex].revents != 0) {
            if (auto reaped = child->reap()) {
                status = *reaped;
                finished(exitIndex);
            }
        }
    }

    bool stopped = false;
    if (auto self = owner.lock()) {
        std::lock_guard guard(self->lock_);
        stopped = self->intentionallyStopped_;
    }
    // Called without the lock, so the handler may use `errorSummary` or `progress`, which take it.
    onExit(status, stopped);
}

std::shared_ptr<ChildProcess> RunningProcess::child() const {
    std::lock_guard guard(lock_);
    return child_;
}

pid_t RunningProcess::processIdentifier() const {
    const auto child = this->child();
    return child ? child->pid() : 0;
}

bool RunningProcess::isRunning() const {
    // The pidfd turns readable when the child ends.
    const auto child = this->child();
    if (!child) return false;
    // With a zero timeout poll only asks, and 0 means no event yet. An ended child gives false
    // even before `watch` has reaped it.
    pollfd ended{child->pidDescriptor(), POLLIN, 0};
    return ::poll(&ended, 1, 0) == 0;
}

bool RunningProcess::sendSignal(int number) const {
    const auto child = this->child();
    return child && child->signal(number);
}

void RunningProcess::stop() {
    {
        // Released before the signals, because `sendSignal` takes the lock again through `child`.
        // The flag is set first so that `watch` sees it once the kill ends the child; without a
        // child yet, the launch callback acts on it.
        std::lock_guard guard(lock_);
        intentionallyStopped_ = true;
    }
    // It may be paused.
    sendSignal(SIGCONT);
    sendSignal(SIGKILL);
}

bool RunningProcess::intentionallyStopped() const {
    std::lock_guard guard(lock_);
    return intentionallyStopped_;
}

std::map<std::string, std::string> RunningProcess::progress() const {
    std::lock_guard guard(lock_);
    return progress_;
}

std::string RunningProcess::errorSummary() const {
    std::string tail;
    {
        std::lock_guard guard(lock_);
        tail = errorTail_;
    }
    return summarizeErrorTail(tail);
}

}  // namespace velmora
