#include "tv/dns_sd_advertiser.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <arpa/inet.h>
#include <dns_sd.h>

#include <cstdlib>

#include "base/computer_name.h"
#include "base/log.h"
#include "base/unicode_text.h"
#include "tv/dns_sd_browser.h"
#include "tv/txt_record.h"

namespace velmora {

namespace asio = boost::asio;

// The daemon connection of one registration and the watch on its socket. The
// socket belongs to the DNS-SD handle, so the watch releases it before the
// handle is deallocated.
struct DnsSdAdvertiser::Registration {
    Registration(DNSServiceRef handle, asio::any_io_executor executor)
        : ref(handle), socket(executor, DNSServiceRefSockFD(handle)) {}
    ~Registration() {
        socket.release();
        DNSServiceRefDeallocate(ref);
    }
    DNSServiceRef ref;
    asio::posix::stream_descriptor socket;
};

namespace {

// The compatibility layer warns on standard error at every use unless told not to.
const bool compatWarningSilenced = [] { return ::setenv("AVAHI_COMPAT_NOWARN", "1", 0) == 0; }();

void registrationReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType code, const char*, const char*, const char*,
                       void* context) {
    if (!context) return;
    static_cast<DnsSdAdvertiser*>(context)->handleRegistrationResult(code);
}

}  // namespace

DnsSdAdvertiser::DnsSdAdvertiser(asio::any_io_executor ioExecutor, asio::any_io_executor mainExecutor)
    : ioExecutor_(std::move(ioExecutor)), executor_(std::move(mainExecutor)) {
    (void)compatWarningSilenced;
}

DnsSdAdvertiser::~DnsSdAdvertiser() { registration_.reset(); }

bool DnsSdAdvertiser::isRegistered() const { return registration_ != nullptr; }

void DnsSdAdvertiser::publish(const std::string& name, std::uint16_t port,
                              const std::map<std::string, std::string>& txt) {
    stop();
    const std::vector<std::uint8_t> record = makeTXTRecord(txt);
    const std::string label = prefixWithinBytes(name, 63);
    DNSServiceRef handle = nullptr;
    const DNSServiceErrorType code = DNSServiceRegister(
        &handle, 0, 0, label.c_str(), "_http._tcp", nullptr, nullptr, htons(port), static_cast<uint16_t>(record.size()),
        record.empty() ? nullptr : record.data(), registrationReply, this);
    if (code != kDNSServiceErr_NoError || !handle) {
        handleRegistrationResult(code != kDNSServiceErr_NoError ? code : kDNSServiceErr_Unknown);
        return;
    }
    registration_ = std::make_unique<Registration>(handle, ioExecutor_);
    awaitReplies();
}

void DnsSdAdvertiser::awaitReplies() {
    Registration* current = registration_.get();
    current->socket.async_wait(asio::posix::stream_descriptor::wait_read,
                               asio::bind_executor(executor_, [this, current, alive = std::weak_ptr(lifetime_)](
                                                                  boost::system::error_code error) {
                                   // A withdrawn registration cancels its wait; `current` is gone then.
                                   if (error || alive.expired() || registration_.get() != current) return;
                                   const DNSServiceErrorType code = DNSServiceProcessResult(current->ref);
                                   if (code != kDNSServiceErr_NoError) {
                                       handleRegistrationResult(code);
                                       return;
                                   }
                                   awaitReplies();
                               }));
}

void DnsSdAdvertiser::stop() {
    registration_.reset();
    if (failure_) {
        failure_.reset();
        failureObservers_.notify(failure_);
    }
}

void DnsSdAdvertiser::handleRegistrationResult(std::int32_t code) {
    std::optional<std::int32_t> outcome;
    if (code != 0) {
        // Avahi's compatibility layer answers "unknown" when it cannot reach the daemon:
        // kept as "service not running", as the browser reports it, so that the
        // address shown for adding this computer by hand avoids the .local name.
        if (code == kDNSServiceErr_Unknown || code == dnsSdServiceNotRunning) {
            serverLog().error("Apple TVs won't find this computer by name: avahi-daemon is not running.");
            code = dnsSdServiceNotRunning;
        } else {
            serverLog().error("Bonjour registration failed: %d", code);
        }
        outcome = code;
    }
    if (outcome == failure_) return;
    failure_ = outcome;
    failureObservers_.notify(failure_);
}

}  // namespace velmora
