#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <set>
#include <vector>

#include "tv/dns_sd_browser.h"

typedef struct AvahiClient AvahiClient;

namespace velmora {

// DNS-SD lookups over Avahi's native client: one D-Bus connection, watched on
// `executor`, so every answer is handled there and no thread is started. Browses,
// resolves and host lookups ask for IPv4 only. No daemon to connect to, or a lost
// connection, is reported as dnsSdServiceNotRunning, any other Avahi failure (a
// resolve time-out) as dnsSdUnknownError; losing the daemon fails every running
// browse, and the next start tries to connect anew.
class AvahiDnsSdBrowser : public DnsSdBrowser {
public:
    explicit AvahiDnsSdBrowser(boost::asio::any_io_executor executor);
    ~AvahiDnsSdBrowser() override;
    AvahiDnsSdBrowser(const AvahiDnsSdBrowser&) = delete;
    AvahiDnsSdBrowser& operator=(const AvahiDnsSdBrowser&) = delete;

    Started browse(const std::string& type, BrowseCallback callback) override;
    Started resolve(std::uint32_t interface, const std::string& name, const std::string& type,
                    const std::string& domain, ResolveCallback callback) override;
    Started queryIPv4Address(std::uint32_t interface, const std::string& hostName, AddressCallback callback) override;
    // The client's fully qualified host name, which follows a rename after a conflict.
    std::optional<std::string> ownHostName() const override;

    struct Poll;
    struct Connection;
    class Browse;

private:
    // The connection, or none with `connectError_` set.
    std::shared_ptr<Connection> connection();
    void connectionFailed(AvahiClient* client);

    std::unique_ptr<Poll> poll_;
    std::shared_ptr<Connection> connection_;
    std::vector<std::shared_ptr<Connection>> retired_;  // failed, kept until the next connection
    std::int32_t connectError_ = dnsSdUnknownError;
    std::set<Browse*> browses_;
};

}  // namespace velmora
