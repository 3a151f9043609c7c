#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sockaddr;

namespace velmora {

// DNS-SD error codes as discovery reports them.
inline constexpr std::int32_t dnsSdUnknownError = -65537;        // any other Avahi failure
inline constexpr std::int32_t dnsSdServiceNotRunning = -65555;  // no avahi-daemon to ask, or it went away
inline constexpr std::int32_t dnsSdPolicyDenied = -65570;  // local network access refused

// The DNS-SD lookups discovery makes: browse a service type, resolve an
// instance, ask for a host's IPv4 address. Every operation stays running and
// answers again on changes until its handle is destroyed; after that no callback
// follows. Callbacks arrive on the executor the back-end was made for, never
// inside the call that starts the operation.
class DnsSdBrowser {
public:
    virtual ~DnsSdBrowser() = default;

    class Operation {
    public:
        virtual ~Operation() = default;
    };
    using OperationHandle = std::unique_ptr<Operation>;

    // The operation, or none with the DNS-SD error code why it could not start.
    struct Started {
        OperationHandle operation;
        std::int32_t error = 0;
    };

    struct BrowseReply {
        bool added = false;
        std::string name;
        std::string type;
        std::string domain;
        std::uint32_t interface = 0;
    };
    struct ResolveReply {
        std::uint32_t interface = 0;
        std::string hostTarget;
        std::uint16_t port = 0;  // host byte order
        std::vector<std::uint8_t> txt;
    };

    // A non-zero error comes with an empty reply (or no address).
    using BrowseCallback = std::function<void(std::int32_t error, const BrowseReply& reply)>;
    using ResolveCallback = std::function<void(std::int32_t error, const ResolveReply& reply)>;
    using AddressCallback = std::function<void(std::int32_t error, const sockaddr* address)>;

    // Interface 0 means every interface; `domain` as the browse reply gave it.
    virtual Started browse(const std::string& type, BrowseCallback callback) = 0;
    virtual Started resolve(std::uint32_t interface, const std::string& name, const std::string& type,
                            const std::string& domain, ResolveCallback callback) = 0;
    virtual Started queryIPv4Address(std::uint32_t interface, const std::string& hostName,
                                     AddressCallback callback) = 0;

    // This computer's host name as the network sees it, when the back-end knows it.
    virtual std::optional<std::string> ownHostName() const = 0;
};

// An in-memory back-end for tests: records what is started and delivers the
// replies a test hands it, synchronously.
class FakeDnsSdBrowser : public DnsSdBrowser {
public:
    FakeDnsSdBrowser();
    ~FakeDnsSdBrowser() override;

    Started browse(const std::string& type, BrowseCallback callback) override;
    Started resolve(std::uint32_t interface, const std::string& name, const std::string& type,
                    const std::string& domain, ResolveCallback callback) override;
    Started queryIPv4Address(std::uint32_t interface, const std::string& hostName, AddressCallback callback) override;
    std::optional<std::string> ownHostName() const override { return hostName; }

    // What the next start of each kind answers instead of an operation.
    std::map<std::string, std::int32_t> browseFailures;  // by service type
    std::optional<std::int32_t> resolveFailure;
    std::optional<std::int32_t> addressFailure;
    std::optional<std::string> hostName = "companion.local";

    // Replies to every running operation that matches; false when none runs.
    bool browseReply(const std::string& type, std::int32_t error, const BrowseReply& reply = {});
    bool addService(const std::string& type, const std::string& name, std::uint32_t interface,
                    const std::string& domain = "local");
    bool removeService(const std::string& type, const std::string& name, std::uint32_t interface,
                       const std::string& domain = "local");
    bool resolveReply(const std::string& name, std::uint32_t interface, std::int32_t error,
                      const ResolveReply& reply = {});
    // An IPv4 text answers with an IPv4 socket address, any other text with an IPv6 one.
    bool addressReply(const std::string& hostName, std::uint32_t interface, std::int32_t error,
                      const std::string& address = {});

    // Running operations by kind: "browse TYPE", "resolve NAME|INTERFACE", "address HOST|INTERFACE".
    std::vector<std::string> running() const;
    int started = 0;

private:
    struct Entry;
    class FakeOperation;
    std::vector<int> matching(const std::string& key) const;
    template <typename Callback, typename... Args>
    bool deliver(const std::string& key, const Args&... args);

    std::shared_ptr<std::map<int, Entry*>> entries_;
    int nextID_ = 0;
};

}  // namespace velmora
