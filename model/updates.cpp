/*
 * Runs the update cycle on the main executor: activation checks the preconditions, a check reads
 * the feed, and a newer version is staged for an install at once or at quit. Network, disk and
 * unpacking work goes to a second executor, while fields and observers are touched only after
 * control is back on the main one. A staged update is handed over through `staged_`, which both
 * install paths empty before they swap. Until activation has succeeded, checks return without
 * doing anything.
 */
#include "model/updates.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/base64.h"
#include "base/log.h"
#include "base/reference_date.h"
#include "model/main_executor.h"
#include "transcode/ffmpeg_registry.h"

#ifndef VELMORA_VERSION_TEXT
// As a running version, "?" is not dotted numbers, so isNewerVersion answers false and no update
// is offered.
#define VELMORA_VERSION_TEXT "?"
#endif
#ifndef VELMORA_BUILD_NUMBER
#define VELMORA_BUILD_NUMBER "?"
#endif
#ifndef VELMORA_UPDATE_PUBLIC_KEY
#define VELMORA_UPDATE_PUBLIC_KEY ""
#endif

namespace velmora {
namespace {

constexpr const char* feedKey = "updateFeedURL";
constexpr const char* checksKey = "updatesCheckAutomatically";
constexpr const char* installsKey = "updatesInstallAutomatically";
constexpr const char* lastCheckKey = "updatesLastCheck";

asio::awaitable<UpdateFeedEntry> readFeedOn(UpdaterSetup setup) { co_return readUpdateFeed(fetchUpdateFeed(setup)); }

// Runs wholly on the blocking executor. The parameters are copies, so it reads no member of
// Updates from another thread. A failed verification throws before stageUpdate is reached.
asio::awaitable<StagedUpdate> stageOn(UpdaterSetup setup, UpdateFeedEntry entry) {
    const std::string archive = downloadUpdateArchive(setup, entry);
    verifyUpdateArchive(archive, entry, setup.publicKey);
    co_return stageUpdate(setup, entry, archive);
}

// Returns only when execv fails. Descriptors from 3 up are marked close-on-exec rather than closed
// here, so after a failure this process still has them, the log's included.
void execProgram(const std::filesystem::path& program) {
    // Nothing of this process reaches the new one: sockets, the instance lock, pipes.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    const std::string path = program.string();
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), arguments);
    updatesLog().error("Couldn't start the updated program %{public}s: %{public}s", path, std::strerror(errno));
}

}  // namespace

std::string builtVersion() { return VELMORA_VERSION_TEXT; }
std::string builtBuildNumber() { return VELMORA_BUILD_NUMBER; }

// Text that isn't base64 gives an empty key, which activateUpdates turns down because it isn't 32
// bytes long.
std::vector<std::uint8_t> builtInUpdateKey() {
    return base64Decode(VELMORA_UPDATE_PUBLIC_KEY).value_or(std::vector<std::uint8_t>{});
}

std::filesystem::path runningProgram() {
    // With the error code a failed read gives an empty path instead of throwing.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

Updates::Updates(asio::any_io_executor main, asio::any_io_executor blockingCalls, UserDefaults& defaults, Setup setup)
    : main_(std::move(main)), blocking_(std::move(blockingCalls)), defaults_(defaults), setup_(std::move(setup)) {
    if (!setup_.beforeRelaunch) setup_.beforeRelaunch = [] { reapStaleFFmpeg(); };
    if (!setup_.relaunch) setup_.relaunch = execProgram;
}

// T is deduced from both arguments, so callers wrap a value in std::optional to match the field.
// Observers run after the field is set and read the new value; an equal value notifies no one.
template <typename T>
void Updates::assign(T& field, T value, Change change) {
    if (field == value) return;
    field = std::move(value);
    observers_.notify(change);
}

void Updates::activateUpdates() {
    assertOnMainExecutor();
    // A failed start leaves this false, so a later call tries again. After a successful one the
    // feed setting isn't read again.
    if (started_) return;
    std::optional<std::string> why;
    const auto feed = defaults_.string(feedKey);
    if (!feed || feed->empty()) {
        why = "no update feed is set (\"updateFeedURL\")";
    } else if (setup_.updater.publicKey.size() != 32) {
        why = "no update key was built in";
    } else if (auto problem = updateFolderProblem(setup_.updater.appFolder)) {
        why = *problem;
    }
    if (why) {
        updatesLog().error("Updater didn't start: %{public}s", *why);
        return;
    }
    setup_.updater.feedURL = *feed;
    started_ = true;
    // Must come before checkIfDue, which would otherwise find no date and check at every launch.
    if (const auto stored = defaults_.object(lastCheckKey); stored && stored->is_number())
        assign(lastCheck_, std::optional(dateFromReferenceSeconds(stored->get<double>())), Change::lastCheck);
    assign(canCheck_, true, Change::canCheck);
    checkIfDue();
}

void Updates::checkIfDue() {
    assertOnMainExecutor();
    if (!started_ || checking_ || ready_ || !checksAutomatically()) return;
    // With a last check 23 hours old this returns; at exactly 24 hours, or with no date, a check
    // starts.
    const auto now = std::chrono::system_clock::now();
    // A check dated in the future (a clock set back) counts as long ago.
    if (lastCheck_ && *lastCheck_ <= now && now - *lastCheck_ < checkInterval) return;
    asio::co_spawn(main_, check(false), asio::detached);
}

asio::awaitable<void> Updates::checkForUpdates() {
    assertOnMainExecutor();
    co_await check(true);
}

asio::awaitable<void> Updates::check(bool userAsked) {
    if (!started_ || checking_) co_return;
    // Set before the first suspension, so a second call on the main executor can't start a
    // parallel check.
    checking_ = true;
    assign(canCheck_, false, Change::canCheck);
    try {
        auto reading = asio::co_spawn(blocking_, readFeedOn(setup_.updater), asio::use_awaitable);
        const UpdateFeedEntry entry = co_await std::move(reading);
        const auto now = std::chrono::system_clock::now();
        // Stored once the feed is read, before any download: a refused archive waits a day for the
        // next automatic check, while an unreadable feed leaves the old date and is tried again at
        // the next checkIfDue.
        defaults_.set(lastCheckKey, secondsSinceReferenceDate(now));
        assign(lastCheck_, std::optional(now), Change::lastCheck);
        if (!isNewerVersion(entry.version, setup_.updater.version)) {
            // Running 1.2 with 1.3 staged, a feed offering 1.3 falls through both branches, while
            // 1.4 is fetched and replaces it.
            updatesLog().log("Version %{public}s is current (the feed offers %{public}s)", setup_.updater.version,
                             entry.version);
        } else if (ready_ != entry.version) {
            assign(waiting_, std::optional(entry.version), Change::waiting);
            // An automatic check with automatic installs off stops here, leaving `waiting_` set as
            // an offer until the user asks.
            if (userAsked || installsAutomatically()) {
                auto staging = asio::co_spawn(blocking_, stageOn(setup_.updater, entry), asio::use_awaitable);
                StagedUpdate staged = co_await std::move(staging);
                updatesLog().log("Version %{public}s is ready to install", staged.version);
                // Filled before `ready_` is announced, so an observer that installs at once finds
                // it.
                staged_ = std::move(staged);
                assign(waiting_, std::optional<std::string>(), Change::waiting);
                assign(ready_, std::optional(entry.version), Change::ready);
            }
        }
    } catch (const UpdateRefused& refused) {
        updatesLog().error("%{public}s", refused.what());
        assign(waiting_, std::optional<std::string>(), Change::waiting);
        assign(refusal_, std::optional<std::string>(refused.what()), Change::refusal);
    } catch (const std::exception& error) {
        updatesLog().error("Update check failed: %{public}s", error.what());
        assign(waiting_, std::optional<std::string>(), Change::waiting);
    }
    // Cleared before observers hear of `canCheck_`, so one of them may start the next check.
    checking_ = false;
    assign(canCheck_, true, Change::canCheck);
}

void Updates::installUpdateNow() {
    assertOnMainExecutor();
    if (!staged_) return;
    // Taken out first, so one staged update is swapped in at most once, even if installOnQuit
    // follows.
    const StagedUpdate staged = std::move(*staged_);
    staged_.reset();
    updatesLog().log("Installing %{public}s and relaunching", ready_.value_or("?"));
    try {
        swapInUpdate(staged);
    } catch (const UpdateRefused& refused) {
        updatesLog().error("%{public}s", refused.what());
        assign(ready_, std::optional<std::string>(), Change::ready);
        assign(refusal_, std::optional<std::string>(refused.what()), Change::refusal);
        return;
    }
    // Only after the swap has succeeded: a refused one returns above and this program runs on
    // undisturbed.
    setup_.beforeRelaunch();
    setup_.relaunch(staged.executable);
}

void Updates::installOnQuit() {
    assertOnMainExecutor();
    if (!staged_) return;
    const StagedUpdate staged = std::move(*staged_);
    staged_.reset();
    updatesLog().log("Installing %{public}s at quit", ready_.value_or("?"));
    try {
        swapInUpdate(staged);
    } catch (const UpdateRefused& refused) {
        // At quit a refusal is only logged; `ready_` and `refusal_` stay as they were.
        updatesLog().error("%{public}s", refused.what());
    }
}

std::string Updates::appVersionString() const {
    const std::string version = setup_.updater.version.empty() ? "?" : setup_.updater.version;
    const std::string build = setup_.build.empty() ? "?" : setup_.build;
    return version + " (" + build + ")";
}

bool Updates::checksAutomatically() const { return defaults_.boolean(checksKey).value_or(true); }
bool Updates::installsAutomatically() const { return defaults_.boolean(installsKey).value_or(true); }

void Updates::setChecksAutomatically(bool value) {
    assertOnMainExecutor();
    // Compares with the effective value: setting true while nothing is stored writes nothing and
    // notifies no one.
    if (checksAutomatically() == value) return;
    defaults_.set(checksKey, value);
    observers_.notify(Change::checksAutomatically);
}

// Starts no download itself; the next check to reach a newer version reads the flag.
void Updates::setInstallsAutomatically(bool value) {
    assertOnMainExecutor();
    if (installsAutomatically() == value) return;
    defaults_.set(installsKey, value);
    observers_.notify(Change::installsAutomatically);
}

}  // namespace velmora
