#pragma once

// Software updates of the program's own folder, on the main executor.
//
//   Updates updates(main, blockingCalls, defaults, Updates::Setup{...});
//   updates.activateUpdates();          // at launch: checks once a day when "updatesCheckAutomatically"
//   co_await updates.checkForUpdates(); // the user asked
//   updates.installUpdateNow();         // when idle: swaps the folders and runs the new program
//
// The feed is the setting "updateFeedURL" (HTTPS); the archive's size, SHA-256 and
// Ed25519 signature are checked against the feed and the built-in key before
// anything is unpacked (model/updater.h). The automatic flags and the last check
// date are the settings "updatesCheckAutomatically", "updatesInstallAutomatically"
// (both on unless set) and "updatesLastCheck".
//
// Failures: without a feed, without a key, or with a program folder that can't be
// written, the start fails with one "updates" log line "Updater didn't start: …";
// `available` and `canCheck` stay false. A refused update is logged, kept in
// `refusal` and changes nothing on disk.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/observation.h"
#include "base/user_defaults.h"
#include "model/updater.h"

namespace velmora {

namespace asio = boost::asio;

class Updates {
public:
    enum class Change { canCheck, lastCheck, waiting, ready, checksAutomatically, installsAutomatically, refusal };

    struct Setup {
        // Its feedURL is read from the setting at activation.
        UpdaterSetup updater;
        std::string build;
        // Before the new program replaces this one: ffmpeg is reaped here.
        std::function<void()> beforeRelaunch;
        // Replaces the process with `program` (execv with every descriptor closed,
        // so the instance lock and the listening sockets go); tests record it.
        std::function<void(const std::filesystem::path& program)> relaunch;
    };

    // A day between automatic checks.
    static constexpr std::chrono::hours checkInterval{24};

    Updates(asio::any_io_executor main, asio::any_io_executor blockingCalls, UserDefaults& defaults, Setup setup);
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    // Once, at launch.
    void activateUpdates();
    // Starts a check in the background when the automatic check is on and a day has passed.
    void checkIfDue();
    // Reads the feed; a newer version is downloaded, checked and staged, then `ready`.
    // Does nothing while another check runs or before the start.
    asio::awaitable<void> checkForUpdates();
    // Swaps the staged folder in and runs the new program; nothing without a staged update.
    void installUpdateNow();
    // At quit: swaps the staged folder in, without running it.
    void installOnQuit();

    // "0.1 (31)"; "?" for a part the build does not know.
    std::string appVersionString() const;

    bool available() const { return started_; }
    bool canCheck() const { return canCheck_; }
    const std::optional<std::chrono::system_clock::time_point>& lastCheck() const { return lastCheck_; }
    // The version being fetched or offered, and the version staged to install.
    const std::optional<std::string>& waiting() const { return waiting_; }
    const std::optional<std::string>& ready() const { return ready_; }
    // The sentence of the last refused update.
    const std::optional<std::string>& refusal() const { return refusal_; }
    bool checksAutomatically() const;
    bool installsAutomatically() const;
    void setChecksAutomatically(bool value);
    void setInstallsAutomatically(bool value);

    ObservationToken observe(std::function<void(Change)> callback) { return observers_.observe(std::move(callback)); }

private:
    template <typename T>
    void assign(T& field, T value, Change change);
    asio::awaitable<void> check(bool userAsked);

    asio::any_io_executor main_;
    asio::any_io_executor blocking_;
    UserDefaults& defaults_;
    Setup setup_;

    bool started_ = false;
    bool checking_ = false;
    bool canCheck_ = false;
    std::optional<std::chrono::system_clock::time_point> lastCheck_;
    std::optional<std::string> waiting_;
    std::optional<std::string> ready_;
    std::optional<std::string> refusal_;
    std::optional<StagedUpdate> staged_;
    Observers<Change> observers_;
};

// What this build carries: the project's version, its build number, and the raw
// update key (empty when none was set at configuration).
std::string builtVersion();
std::string builtBuildNumber();
std::vector<std::uint8_t> builtInUpdateKey();

// The running program (/proc/self/exe); the update replaces its folder.
std::filesystem::path runningProgram();

}  // namespace velmora
