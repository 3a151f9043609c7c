#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/actor.h"
#include "base/reference_date.h"

namespace velmora {

// Who uses the server: the recent HTTP clients (in memory) and the Apple TVs
// that checked in (kept in "apple-tvs.json").
class ClientTracker : public Actor {
public:
    struct CheckIn {
        std::optional<std::string> name;
        std::string address;
        bool keeps = false;
        Clock::time_point lastSeen;

        // The name when there is one, else the address.
        const std::string& id() const { return name ? *name : address; }
        bool operator==(const CheckIn&) const = default;
    };

    struct Client {
        std::string address;
        std::string userAgent;
        std::string lastPath;
        Clock::time_point lastSeen;

        // "Apple TV", "Mac", "iPhone or iPad" or "Device", from the user agent.
        std::string deviceLabel() const;
        bool operator==(const Client&) const = default;
    };

    using Now = std::function<Clock::time_point()>;

    // The most check-ins kept: the TVs seen last.
    static constexpr std::size_t checkInLimit = 100;

    // Reads the check-ins from the store file at once; none means not kept. A
    // file that does not read is kept as an unreadable copy; a bad check-in is
    // skipped and the file kept aside the same way.
    ClientTracker(asio::any_io_executor executor, std::optional<std::filesystem::path> storeFile, Now now = {});
    // Writes what is still unsaved.
    ~ClientTracker();

    // Without a turn on the actor; any later call of the tracker sees the
    // check-in, which is written to the store within 2 s. Any thread.
    void checkInNow(std::optional<std::string> name, std::string address, bool keeps);
    // As checkInNow, for a coroutine.
    asio::awaitable<void> checkIn(std::optional<std::string> name, std::string address, bool keeps);
    // How long a thread skips a request like the one it noted last (same
    // client, user agent and path): a player asking for piece after piece of
    // one file is noted a few times a second, not per request.
    static constexpr std::chrono::milliseconds repeatWindow{250};

    // Without a turn on the actor; any later call of the tracker sees the
    // note. Any thread; `now` is called there.
    void noteRequest(std::string_view address, std::string_view userAgent, std::string_view path);
    // Clients seen less than `window` seconds ago, latest first.
    asio::awaitable<std::vector<Client>> recentClients(double window);

    asio::awaitable<std::map<std::string, Client>> clients();
    asio::awaitable<std::optional<Clock::time_point>> lastServed();
    asio::awaitable<std::map<std::string, CheckIn>> checkIns();

    // Writes the check-ins now. A check-in otherwise writes them 2 seconds
    // later, once for a burst, so that no client can make the server write
    // the file for each request.
    asio::awaitable<void> saveCheckIns();

private:
    void applyCheckIn(CheckIn checkIn);
    // On the strand: moves the notes and check-ins of requests into the
    // tables. The inbox's lock is held only to empty it, so requests never
    // wait while the tables change.
    void takeInNotes();
    asio::awaitable<std::vector<Client>> recentOnActor(double window);
    asio::awaitable<std::map<std::string, Client>> clientsOnActor();
    asio::awaitable<std::optional<Clock::time_point>> lastServedOnActor();
    asio::awaitable<std::map<std::string, CheckIn>> checkInsOnActor();
    asio::awaitable<void> saveOnActor();
    void prune();
    // Drops the check-ins seen longest ago beyond `checkInLimit`.
    void keepLatest();

    struct Store;
    struct Inbox;
    // On the strand, `saveDelay` after the first check-in of a burst: takes
    // the inbox in and writes the check-ins.
    static asio::awaitable<void> takeInLater(std::shared_ptr<Inbox> inbox, std::shared_ptr<Store> store);
    // Notes (by address) and check-ins of requests not yet taken in. Shared
    // with a posted take-in, which may outlive the tracker: `owner` is read
    // and cleared under `ownerMutex`, held through a take-in.
    struct Inbox {
        // Each thread keeps to one part, guarded by its own mutex: on one lock
        // for all, the connection threads waited for each other on every check-in.
        struct alignas(64) Part {
            std::mutex mutex;
            std::map<std::string, Client> clients;
            std::optional<Clock::time_point> lastServed;
            std::vector<CheckIn> checkIns;
        };
        static constexpr std::size_t partCount = 8;
        std::array<Part, partCount> parts;
        std::mutex ownerMutex;
        ClientTracker* owner = nullptr;
        std::atomic<bool> takeInPosted{false};
        std::atomic<bool> takeInTimed{false};

        Part& threadsPart();
    };

    Now now_;
    // Tells this tracker's notes from another's in a thread's last note.
    const std::uint64_t id_;
    std::shared_ptr<Inbox> inbox_;
    std::optional<std::filesystem::path> storeFile_;
    // Shared with a pending delayed save, which may outlive this tracker.
    std::shared_ptr<Store> store_;
    std::map<std::string, Client> clients_;
    std::optional<Clock::time_point> lastServed_;
    std::map<std::string, CheckIn> checkIns_;
};

// {"name" (left out without one), "address", "keeps", "lastSeen": seconds since 2001}.
void to_json(nlohmann::json& json, const ClientTracker::CheckIn& checkIn);
void from_json(const nlohmann::json& json, ClientTracker::CheckIn& checkIn);

}  // namespace velmora
