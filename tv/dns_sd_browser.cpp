/*
 * Plays the part of a DNS-SD daemon in memory: starting a lookup files its callback under a text
 * key, and handing in a reply runs the callbacks filed under the matching key. Starts and replies
 * must therefore build the key the same way. The handle given to the caller owns the callback,
 * while the shared map only points into it, so destroying the handle is what ends a lookup.
 * Nothing here locks, so starts, replies and handle destruction belong on one thread.
 */
#include "tv/dns_sd_browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <variant>

namespace velmora {

// The first word of the key and the callback type held go together. deliver relies on that:
// std::get throws if the variant holds another type.
struct FakeDnsSdBrowser::Entry {
    std::string key;
    std::variant<BrowseCallback, ResolveCallback, AddressCallback> callback;
};

// The map points at the entry inside this object, so the object must stay at one address for as
// long as it is registered; it is made on the heap and handed out by pointer.
class FakeDnsSdBrowser::FakeOperation : public Operation {
public:
    FakeOperation(std::weak_ptr<std::map<int, Entry*>> entries, int id, Entry entry)
        : entries_(std::move(entries)), id_(id), entry_(std::move(entry)) {
        if (auto alive = entries_.lock()) (*alive)[id_] = &entry_;
    }
    ~FakeOperation() override {
        // A handle may outlive the browser. The map is then gone, the lock yields null and there
        // is nothing to erase.
        if (auto alive = entries_.lock()) alive->erase(id_);
    }

private:
    std::weak_ptr<std::map<int, Entry*>> entries_;
    int id_;
    Entry entry_;
};

FakeDnsSdBrowser::FakeDnsSdBrowser() : entries_(std::make_shared<std::map<int, Entry*>>()) {}
FakeDnsSdBrowser::~FakeDnsSdBrowser() = default;

DnsSdBrowser::Started FakeDnsSdBrowser::browse(const std::string& type, BrowseCallback callback) {
    // Failed starts count too. The failure is looked up, not removed, so starts of this type keep
    // failing until the test erases it.
    ++started;
    if (auto failure = browseFailures.find(type); failure != browseFailures.end()) return {nullptr, failure->second};
    return {std::make_unique<FakeOperation>(entries_, nextID_++, Entry{"browse " + type, std::move(callback)}), 0};
}

DnsSdBrowser::Started FakeDnsSdBrowser::resolve(std::uint32_t interface, const std::string& name, const std::string&,
                                                const std::string&, ResolveCallback callback) {
    ++started;
    if (resolveFailure) return {nullptr, *resolveFailure};
    // Name "Den" on interface 3 gives "resolve Den|3". Type and domain take no part, so lookups
    // that differ only in those get the same replies.
    const std::string key = "resolve " + name + "|" + std::to_string(interface);
    return {std::make_unique<FakeOperation>(entries_, nextID_++, Entry{key, std::move(callback)}), 0};
}

DnsSdBrowser::Started FakeDnsSdBrowser::queryIPv4Address(std::uint32_t interface, const std::string& hostName,
                                                         AddressCallback callback) {
    ++started;
    if (addressFailure) return {nullptr, *addressFailure};
    const std::string key = "address " + hostName + "|" + std::to_string(interface);
    return {std::make_unique<FakeOperation>(entries_, nextID_++, Entry{key, std::move(callback)}), 0};
}

std::vector<int> FakeDnsSdBrowser::matching(const std::string& key) const {
    std::vector<int> found;
    // Ids grow with each start and the map is sorted by id, so matches come back in starting
    // order.
    for (const auto& [id, entry] : *entries_)
        if (entry->key == key) found.push_back(id);
    return found;
}

// Every matching operation answers, as every query for one host does. Callbacks
// are copied before they run, and skipped once their operation has ended: a
// reply may end its own operation or others.
template <typename Callback, typename... Args>
bool FakeDnsSdBrowser::deliver(const std::string& key, const Args&... args) {
    // The ids are fixed before any callback runs. If 0 and 1 match and the callback of 0 destroys
    // 1 and starts 2 under the same key, only 0 gets this reply.
    const auto targets = matching(key);
    for (const int id : targets) {
        const auto entry = entries_->find(id);
        if (entry == entries_->end()) continue;
        auto callback = std::get<Callback>(entry->second->callback);
        callback(args...);
    }
    return !targets.empty();
}

bool FakeDnsSdBrowser::browseReply(const std::string& type, std::int32_t error, const BrowseReply& reply) {
    return deliver<BrowseCallback>("browse " + type, error, reply);
}

bool FakeDnsSdBrowser::addService(const std::string& type, const std::string& name, std::uint32_t interface,
                                  const std::string& domain) {
    return browseReply(type, 0, {true, name, type, domain, interface});
}

bool FakeDnsSdBrowser::removeService(const std::string& type, const std::string& name, std::uint32_t interface,
                                     const std::string& domain) {
    return browseReply(type, 0, {false, name, type, domain, interface});
}

bool FakeDnsSdBrowser::resolveReply(const std::string& name, std::uint32_t interface, std::int32_t error,
                                    const ResolveReply& reply) {
    // The interface that selects the operations also replaces the one in the reply, so the two
    // can't disagree.
    ResolveReply answer = reply;
    answer.interface = interface;
    return deliver<ResolveCallback>("resolve " + name + "|" + std::to_string(interface), error, answer);
}

bool FakeDnsSdBrowser::addressReply(const std::string& hostName, std::uint32_t interface, std::int32_t error,
                                    const std::string& address) {
    // Both addresses live on this stack frame, so a callback must copy what it needs before it
    // returns. Empty text leaves the pointer null, the "no address" answer.
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* socketAddress = nullptr;
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        socketAddress = reinterpret_cast<const sockaddr*>(&v4);
    } else if (!address.empty()) {
        // The family is set before parsing and the parse result isn't checked: text that is no
        // address at all arrives as the IPv6 address "::".
        v6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr);
        socketAddress = reinterpret_cast<const sockaddr*>(&v6);
    }
    return deliver<AddressCallback>("address " + hostName + "|" + std::to_string(interface), error, socketAddress);
}

std::vector<std::string> FakeDnsSdBrowser::running() const {
    std::vector<std::string> keys;
    // One key per operation in starting order, so two lookups for the same thing appear twice.
    for (const auto& [id, entry] : *entries_) keys.push_back(entry->key);
    return keys;
}

}  // namespace velmora
