#include "server/client_tracker.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/stored_file.h"

namespace velmora {

namespace {
constexpr std::chrono::seconds saveDelay{2};
// Check-ins waiting in one part of the inbox before they are taken in without
// waiting for the delayed save, which bounds the inbox under a flood of them.
constexpr std::size_t inboxLimit = 1024;

// What a thread noted last, and for which tracker.
struct LastNote {
    std::uint64_t tracker = 0;
    std::string address;
    std::string userAgent;
    std::string path;
    Clock::time_point at;
};

// The check-ins of all parts in the order they were made, each part's own
// order kept as it is (a clock may step back): the one made last is applied last.
template <std::size_t N>
std::vector<ClientTracker::CheckIn> mergedByTime(std::array<std::vector<ClientTracker::CheckIn>, N>&& parts) {
    std::vector<ClientTracker::CheckIn> merged;
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    merged.reserve(total);
    std::array<std::size_t, N> next{};
    while (true) {
        std::optional<std::size_t> first;
        for (std::size_t index = 0; index < parts.size(); ++index) {
            if (next[index] == parts[index].size()) continue;
            if (!first || parts[index][next[index]].lastSeen < parts[*first][next[*first]].lastSeen) first = index;
        }
        if (!first) return merged;
        merged.push_back(std::move(parts[*first][next[*first]++]));
    }
}

LastNote& lastNote() {
    thread_local LastNote note;
    return note;
}

std::atomic<std::uint64_t> trackerCount{0};
std::atomic<std::size_t> threadCount{0};

}  // namespace

// Whether the check-ins need writing, and where to read them: the tracker's
// table while it lives, read on its strand (the delayed take-in) or in its
// destructor. A pending take-in may outlive the tracker, so a mutex guards it.
struct ClientTracker::Store {
    std::filesystem::path file;
    std::mutex mutex;
    const std::map<std::string, CheckIn>* checkIns = nullptr;
    bool unsaved = false;

    void write() {
        std::lock_guard lock(mutex);
        if (!unsaved || !checkIns) return;
        std::vector<CheckIn> table;
        table.reserve(checkIns->size());
        for (const auto& [id, checkIn] : *checkIns) table.push_back(checkIn);
        try {
            writeFileAtomically(file, nlohmann::json(table).dump());
            unsaved = false;
        } catch (const std::exception& error) {
            // Kept in memory; the next check-in writes again.
            serverLog().error("Couldn't save the Apple TV check-ins: %{public}s", error.what());
        }
    }
};

void to_json(nlohmann::json& json, const ClientTracker::CheckIn& checkIn) {
    json = nlohmann::json::object();
    if (checkIn.name) json["name"] = *checkIn.name;
    json["address"] = checkIn.address;
    json["keeps"] = checkIn.keeps;
    json["lastSeen"] = secondsSinceReferenceDate(checkIn.lastSeen);
}

void from_json(const nlohmann::json& json, ClientTracker::CheckIn& checkIn) {
    checkIn.name = json.contains("name") && !json.at("name").is_null()
                       ? std::optional<std::string>(json.at("name").get<std::string>())
                       : std::nullopt;
    checkIn.address = json.at("address").get<std::string>();
    checkIn.keeps = json.at("keeps").get<bool>();
    checkIn.lastSeen = dateFromReferenceSeconds(json.at("lastSeen").get<double>());
}

std::string ClientTracker::Client::deviceLabel() const {
    auto has = [this](std::string_view text) { return userAgent.find(text) != std::string::npos; };
    if (has("Apple TV") || has("tvOS") || has("AppleTV")) return "Apple TV";
    if (has("Macintosh") || has("Mac OS X")) return "Mac";
    if (has("iPhone") || has("iPad")) return "iPhone or iPad";
    return "Device";
}

ClientTracker::Inbox::Part& ClientTracker::Inbox::threadsPart() {
    thread_local const std::size_t index = threadCount.fetch_add(1, std::memory_order_relaxed) % partCount;
    return parts[index];
}

ClientTracker::ClientTracker(asio::any_io_executor executor, std::optional<std::filesystem::path> storeFile, Now now)
    : Actor(std::move(executor)), now_(now ? std::move(now) : Now([] { return Clock::now(); })),
      id_(++trackerCount), inbox_(std::make_shared<Inbox>()), storeFile_(std::move(storeFile)) {
    inbox_->owner = this;
    if (!storeFile_) return;
    store_ = std::make_shared<Store>();
    store_->file = *storeFile_;
    store_->checkIns = &checkIns_;
    readStoredFile(*storeFile_, [this](const std::string& text) {
        nlohmann::json stored = parseStoredJSON(text);
        if (!stored.is_array()) throw std::runtime_error("its top is not a JSON array");
        std::optional<std::string> firstFault;
        for (std::size_t index = 0; index < stored.size(); ++index) {
            try {
                auto checkIn = stored[index].get<CheckIn>();
                std::string id = checkIn.id();
                checkIns_.insert_or_assign(id, std::move(checkIn));
            } catch (const nlohmann::json::exception& error) {
                // One bad check-in never costs the other TVs.
                if (!firstFault) firstFault = "entry " + std::to_string(index) + ": " + jsonErrorReason(error);
            }
        }
        if (firstFault) keepCopyOfStoredFile(*storeFile_, text, *firstFault);
    });
    prune();
}

ClientTracker::~ClientTracker() {
    {
        std::lock_guard ownerLock(inbox_->ownerMutex);
        takeInNotes();
        inbox_->owner = nullptr;
    }
    if (!store_) return;
    store_->write();
    std::lock_guard lock(store_->mutex);
    store_->checkIns = nullptr;
}

asio::awaitable<void> ClientTracker::saveCheckIns() { return onActor(saveOnActor()); }

asio::awaitable<void> ClientTracker::saveOnActor() {
    takeInNotes();
    if (store_) store_->write();
    co_return;
}

asio::awaitable<void> ClientTracker::checkIn(std::optional<std::string> name, std::string address, bool keeps) {
    checkInNow(std::move(name), std::move(address), keeps);
    co_return;
}

void ClientTracker::checkInNow(std::optional<std::string> name, std::string address, bool keeps) {
    // Like a note, the check-in waits in the inbox: it costs no turn on the
    // strand per request. The first of a burst starts the delayed take-in
    // that saves them all; whatever reads the check-ins takes them in first.
    CheckIn checkIn{std::move(name), std::move(address), keeps, now_()};
    std::size_t waiting = 0;
    {
        auto& part = inbox_->threadsPart();
        std::lock_guard lock(part.mutex);
        part.checkIns.push_back(std::move(checkIn));
        waiting = part.checkIns.size();
    }
    // Read before they are set, so that a burst writes neither flag again.
    // A take-in clears a flag before it empties the parts: a check-in it
    // missed sees the flag cleared and starts the next one.
    const bool later = !inbox_->takeInTimed.load() && !inbox_->takeInTimed.exchange(true);
    const bool post = waiting >= inboxLimit && !inbox_->takeInPosted.load() && !inbox_->takeInPosted.exchange(true);
    if (later) asio::co_spawn(strand(), takeInLater(inbox_, store_), asio::detached);
    if (post) {
        asio::post(strand(), [inbox = inbox_] {
            // The tracker may be gone by now; its destructor clears `owner` under the lock.
            std::lock_guard ownerLock(inbox->ownerMutex);
            if (inbox->owner) inbox->owner->takeInNotes();
        });
    }
}

void ClientTracker::noteRequest(std::string_view address, std::string_view userAgent, std::string_view path) {
    // Every request notes itself. A turn on the strand there and back (or
    // even a post there) woke another thread per request, most of what a
    // small request cost; the note waits in the inbox for the tracker's next
    // turn instead. Whatever asks the tracker afterwards finds it.
    const auto now = now_();
    LastNote& last = lastNote();
    if (last.tracker == id_ && now >= last.at && now - last.at < repeatWindow && last.address == address &&
        last.userAgent == userAgent && last.path == path) {
        return;
    }
    last.tracker = id_;
    last.address.assign(address);
    last.userAgent.assign(userAgent);
    last.path.assign(path);
    last.at = now;
    // The note is made, and the one it replaces freed, outside the lock:
    // every connection thread takes it for each request it notes.
    const bool counts = path != "/api/info";
    std::string key(address);
    Client note{std::string(address), std::string(userAgent), std::string(path), now};
    {
        auto& part = inbox_->threadsPart();
        std::lock_guard lock(part.mutex);
        std::swap(part.clients.try_emplace(std::move(key)).first->second, note);
        if (counts) part.lastServed = now;
    }
}

void ClientTracker::takeInNotes() {
    std::array<std::map<std::string, Client>, Inbox::partCount> clients;
    std::optional<Clock::time_point> lastServed;
    std::array<std::vector<CheckIn>, Inbox::partCount> parts;
    inbox_->takeInPosted = false;
    for (std::size_t index = 0; index < Inbox::partCount; ++index) {
        auto& part = inbox_->parts[index];
        std::lock_guard lock(part.mutex);
        clients[index].swap(part.clients);
        if (part.lastServed && (!lastServed || *lastServed < *part.lastServed)) lastServed = part.lastServed;
        part.lastServed.reset();
        parts[index].swap(part.checkIns);
    }
    // A client noted on two threads keeps its latest note.
    std::map<std::string, Client> latest;
    for (auto& part : clients) {
        for (auto& [address, client] : part) {
            auto [kept, added] = latest.try_emplace(address, std::move(client));
            if (!added && kept->second.lastSeen <= client.lastSeen) kept->second = std::move(client);
        }
    }
    for (auto& [address, client] : latest) clients_.insert_or_assign(address, std::move(client));
    if (lastServed && (!lastServed_ || *lastServed_ < *lastServed)) lastServed_ = lastServed;
    std::vector<CheckIn> checkIns = mergedByTime(std::move(parts));
    if (checkIns.empty()) return;
    for (auto& checkIn : checkIns) applyCheckIn(std::move(checkIn));
    // Once per batch rather than per check-in: the TVs seen last stay all the same.
    keepLatest();
    if (!store_) return;
    std::lock_guard lock(store_->mutex);
    store_->unsaved = true;
}

asio::awaitable<void> ClientTracker::takeInLater(std::shared_ptr<Inbox> inbox, std::shared_ptr<Store> store) {
    asio::steady_timer timer(co_await asio::this_coro::executor, saveDelay);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    inbox->takeInTimed = false;
    {
        // The tracker may be gone by now; its destructor took the inbox in and saved.
        std::lock_guard ownerLock(inbox->ownerMutex);
        if (!inbox->owner) co_return;
        inbox->owner->takeInNotes();
    }
    if (store) store->write();
}

asio::awaitable<std::vector<ClientTracker::Client>> ClientTracker::recentClients(double window) {
    return onActor(recentOnActor(window));
}

asio::awaitable<std::map<std::string, ClientTracker::Client>> ClientTracker::clients() {
    return onActor(clientsOnActor());
}

asio::awaitable<std::optional<Clock::time_point>> ClientTracker::lastServed() { return onActor(lastServedOnActor()); }

asio::awaitable<std::map<std::string, ClientTracker::CheckIn>> ClientTracker::checkIns() {
    return onActor(checkInsOnActor());
}

void ClientTracker::applyCheckIn(CheckIn checkIn) {
    if (!checkIn.name) {
        for (const auto& [id, stored] : checkIns_) {
            if (stored.address == checkIn.address && stored.name) {
                checkIn.name = stored.name;
                break;
            }
        }
    }
    // A TV that gives its name now replaces its check-in without one, whose
    // id is its address; an unnamed check-in took the name of a named one
    // above. So the table stays as prune() leaves it, without a whole prune.
    if (checkIn.name) {
        if (const auto unnamed = checkIns_.find(checkIn.address);
            unnamed != checkIns_.end() && !unnamed->second.name && unnamed->first != *checkIn.name)
            checkIns_.erase(unnamed);
    }
    std::string id = checkIn.id();
    checkIns_.insert_or_assign(std::move(id), std::move(checkIn));
}

asio::awaitable<std::vector<ClientTracker::Client>> ClientTracker::recentOnActor(double window) {
    takeInNotes();
    auto now = now_();
    std::vector<Client> recent;
    for (const auto& [address, client] : clients_) {
        if (std::chrono::duration<double>(now - client.lastSeen).count() < window) recent.push_back(client);
    }
    std::sort(recent.begin(), recent.end(), [](const Client& a, const Client& b) { return a.lastSeen > b.lastSeen; });
    co_return recent;
}

asio::awaitable<std::map<std::string, ClientTracker::Client>> ClientTracker::clientsOnActor() {
    takeInNotes();
    co_return clients_;
}

asio::awaitable<std::optional<Clock::time_point>> ClientTracker::lastServedOnActor() {
    takeInNotes();
    co_return lastServed_;
}

asio::awaitable<std::map<std::string, ClientTracker::CheckIn>> ClientTracker::checkInsOnActor() {
    takeInNotes();
    co_return checkIns_;
}

void ClientTracker::prune() {
    std::set<std::string> namedAddresses;
    for (const auto& [id, checkIn] : checkIns_) {
        if (checkIn.name) namedAddresses.insert(checkIn.address);
    }
    std::erase_if(checkIns_, [&](const auto& entry) {
        return !entry.second.name && namedAddresses.contains(entry.second.address);
    });
    keepLatest();
}

void ClientTracker::keepLatest() {
    // Made-up names must not grow the table without end: the TVs seen last stay.
    if (checkIns_.size() <= checkInLimit) return;
    std::vector<std::pair<Clock::time_point, std::string>> bySeen;
    bySeen.reserve(checkIns_.size());
    for (const auto& [id, checkIn] : checkIns_) bySeen.emplace_back(checkIn.lastSeen, id);
    const auto firstKept = bySeen.end() - static_cast<std::ptrdiff_t>(checkInLimit);
    std::nth_element(bySeen.begin(), firstKept, bySeen.end());
    for (auto dropped = bySeen.begin(); dropped != firstKept; ++dropped) checkIns_.erase(dropped->second);
}

}  // namespace velmora
