#include "tv/dns_sd_browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <variant>

namespace velmora {

struct FakeDnsSdBrowser::Entry {
    std::string key;
    std::variant<BrowseCallback, ResolveCallback, AddressCallback> callback;
};

class FakeDnsSdBrowser::FakeOperation : public Operation {
public:
    FakeOperation(std::weak_ptr<std::map<int, Entry*>> entries, int id, Entry entry)
        : entries_(std::move(entries)), id_(id), entry_(std::move(entry)) {
        if (auto alive = entries_.lock()) (*alive)[id_] = &entry_;
    }
    ~FakeOperation() override {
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
    ++started;
    if (auto failure = browseFailures.find(type); failure != browseFailures.end()) return {nullptr, failure->second};
    return {std::make_unique<FakeOperation>(entries_, nextID_++, Entry{"browse " + type, std::move(callback)}), 0};
}

DnsSdBrowser::Started FakeDnsSdBrowser::resolve(std::uint32_t interface, const std::string& name, const std::string&,
                                                const std::string&, ResolveCallback callback) {
    ++started;
    if (resolveFailure) return {nullptr, *resolveFailure};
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

std::vector<FakeDnsSdBrowser::Entry*> FakeDnsSdBrowser::matching(const std::string& key) const {
    std::vector<Entry*> found;
    for (const auto& [id, entry] : *entries_)
        if (entry->key == key) found.push_back(entry);
    return found;
}

// Callbacks are copied before they run: a reply may end its own operation.
bool FakeDnsSdBrowser::browseReply(const std::string& type, std::int32_t error, const BrowseReply& reply) {
    const auto targets = matching("browse " + type);
    if (targets.empty()) return false;
    auto callback = std::get<BrowseCallback>(targets.front()->callback);
    callback(error, reply);
    return true;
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
    const auto targets = matching("resolve " + name + "|" + std::to_string(interface));
    if (targets.empty()) return false;
    auto callback = std::get<ResolveCallback>(targets.front()->callback);
    ResolveReply answer = reply;
    answer.interface = interface;
    callback(error, answer);
    return true;
}

bool FakeDnsSdBrowser::addressReply(const std::string& hostName, std::uint32_t interface, std::int32_t error,
                                    const std::string& address) {
    const auto targets = matching("address " + hostName + "|" + std::to_string(interface));
    if (targets.empty()) return false;
    auto callback = std::get<AddressCallback>(targets.front()->callback);
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* socketAddress = nullptr;
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        socketAddress = reinterpret_cast<const sockaddr*>(&v4);
    } else if (!address.empty()) {
        v6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr);
        socketAddress = reinterpret_cast<const sockaddr*>(&v6);
    }
    callback(error, socketAddress);
    return true;
}

std::vector<std::string> FakeDnsSdBrowser::running() const {
    std::vector<std::string> keys;
    for (const auto& [id, entry] : *entries_) keys.push_back(entry->key);
    return keys;
}

}  // namespace velmora
