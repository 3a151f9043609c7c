#include "server/client_tracker.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <set>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/stored_file.h"

namespace velmora {

namespace {
constexpr std::chrono::seconds saveDelay{2};
}  // namespace

// What the next write puts in the file. Written from the tracker's strand (the
// delayed save) or from its destructor, so a mutex guards it.
struct ClientTracker::Store {
    std::filesystem::path file;
    std::mutex mutex;
    std::optional<std::vector<CheckIn>> unsaved;
    bool saveScheduled = false;

    void write() {
        std::lock_guard lock(mutex);
        saveScheduled = false;
        if (!unsaved) return;
        try {
            writeFileAtomically(file, nlohmann::json(*unsaved).dump());
            unsaved.reset();
        } catch (const std::exception& error) {
            // Kept in memory; the next check-in writes again.
            serverLog().error("Couldn't save the Apple TV check-ins: %{public}s", error.what());
        }
    }

    static asio::awaitable<void> writeLater(std::shared_ptr<Store> store) {
        asio::steady_timer timer(co_await asio::this_coro::executor, saveDelay);
        boost::system::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        store->write();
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

ClientTracker::ClientTracker(asio::any_io_executor executor, std::optional<std::filesystem::path> storeFile, Now now)
    : Actor(std::move(executor)), now_(now ? std::move(now) : Now([] { return Clock::now(); })),
      inbox_(std::make_unique<Inbox>()), storeFile_(std::move(storeFile)) {
    if (!storeFile_) return;
    store_ = std::make_shared<Store>();
    store_->file = *storeFile_;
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
    if (store_) store_->write();
}

asio::awaitable<void> ClientTracker::saveCheckIns() { return onActor(saveOnActor()); }

asio::awaitable<void> ClientTracker::saveOnActor() {
    if (store_) store_->write();
    co_return;
}

asio::awaitable<void> ClientTracker::checkIn(std::optional<std::string> name, std::string address, bool keeps) {
    return onActor(checkInOnActor(std::move(name), std::move(address), keeps));
}

asio::awaitable<void> ClientTracker::noteRequest(std::string address, std::string userAgent, std::string path) {
    // Every request notes itself. A turn on the strand there and back (or
    // even a post there) woke another thread per request, most of what a
    // small request cost; the note waits in the inbox for the tracker's next
    // turn instead. Whatever asks the tracker afterwards finds it.
    const auto now = now_();
    const bool counts = path != "/api/info";
    std::lock_guard lock(inbox_->mutex);
    std::string key = address;
    inbox_->clients.insert_or_assign(std::move(key),
                                     Client{std::move(address), std::move(userAgent), std::move(path), now});
    if (counts) inbox_->lastServed = now;
    co_return;
}

void ClientTracker::takeInNotes() {
    std::lock_guard lock(inbox_->mutex);
    for (auto& [address, client] : inbox_->clients) clients_.insert_or_assign(address, std::move(client));
    inbox_->clients.clear();
    if (inbox_->lastServed && (!lastServed_ || *lastServed_ < *inbox_->lastServed)) lastServed_ = inbox_->lastServed;
    inbox_->lastServed.reset();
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

asio::awaitable<void> ClientTracker::checkInOnActor(std::optional<std::string> name, std::string address, bool keeps) {
    if (!name) {
        for (const auto& [id, stored] : checkIns_) {
            if (stored.address == address && stored.name) {
                name = stored.name;
                break;
            }
        }
    }
    CheckIn checkIn{std::move(name), std::move(address), keeps, now_()};
    std::string id = checkIn.id();
    checkIns_.insert_or_assign(id, std::move(checkIn));
    prune();
    scheduleSave();
    co_return;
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

asio::awaitable<std::map<std::string, ClientTracker::CheckIn>> ClientTracker::checkInsOnActor() { co_return checkIns_; }

void ClientTracker::prune() {
    std::set<std::string> namedAddresses;
    for (const auto& [id, checkIn] : checkIns_) {
        if (checkIn.name) namedAddresses.insert(checkIn.address);
    }
    std::erase_if(checkIns_, [&](const auto& entry) {
        return !entry.second.name && namedAddresses.contains(entry.second.address);
    });
    // Made-up names must not grow the table without end: the TVs seen last stay.
    if (checkIns_.size() <= checkInLimit) return;
    std::vector<std::pair<Clock::time_point, std::string>> bySeen;
    bySeen.reserve(checkIns_.size());
    for (const auto& [id, checkIn] : checkIns_) bySeen.emplace_back(checkIn.lastSeen, id);
    const auto firstKept = bySeen.end() - static_cast<std::ptrdiff_t>(checkInLimit);
    std::nth_element(bySeen.begin(), firstKept, bySeen.end());
    for (auto dropped = bySeen.begin(); dropped != firstKept; ++dropped) checkIns_.erase(dropped->second);
}

void ClientTracker::scheduleSave() {
    if (!store_) return;
    std::vector<CheckIn> table;
    table.reserve(checkIns_.size());
    for (const auto& [id, checkIn] : checkIns_) table.push_back(checkIn);
    std::lock_guard lock(store_->mutex);
    store_->unsaved = std::move(table);
    if (store_->saveScheduled) return;
    store_->saveScheduled = true;
    asio::co_spawn(strand(), Store::writeLater(store_), asio::detached);
}

}  // namespace velmora
