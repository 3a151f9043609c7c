#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/observation.h"

namespace velmora {

// What announces the server on the network, as the model uses it (a fake in tests).
class ServiceAdvertiser {
public:
    virtual ~ServiceAdvertiser() = default;
    // Withdraws any earlier registration, then registers anew.
    virtual void publish(const std::string& name, std::uint16_t port,
                         const std::map<std::string, std::string>& txt) = 0;
    virtual void stop() = 0;
    // The DNS-SD error code of the last registration, or nothing when it succeeded.
    virtual std::optional<std::int32_t> failure() const = 0;
};

// Announces the HTTP server as "_http._tcp" over DNS-SD (Avahi). Lives on the
// program's main executor: publish, stop and the daemon's replies all run
// there; the daemon's socket is watched on the io pool.
class DnsSdAdvertiser final : public ServiceAdvertiser {
public:
    DnsSdAdvertiser(boost::asio::any_io_executor ioExecutor, boost::asio::any_io_executor mainExecutor);
    // Tools and tests: one executor for both.
    explicit DnsSdAdvertiser(boost::asio::any_io_executor executor) : DnsSdAdvertiser(executor, executor) {}
    ~DnsSdAdvertiser() override;
    DnsSdAdvertiser(const DnsSdAdvertiser&) = delete;
    DnsSdAdvertiser& operator=(const DnsSdAdvertiser&) = delete;

    // Withdraws any earlier registration, then registers anew. The instance
    // name is cut to one DNS label (63 bytes) at a character boundary.
    void publish(const std::string& name, std::uint16_t port, const std::map<std::string, std::string>& txt) override;
    void stop() override;

    std::optional<std::int32_t> failure() const override { return failure_; }
    bool isRegistered() const;
    ObservationToken observeFailure(Observers<std::optional<std::int32_t>>::Callback callback) {
        return failureObservers_.observe(std::move(callback));
    }

    void handleRegistrationResult(std::int32_t code);

private:
    struct Registration;

    void awaitReplies();

    boost::asio::any_io_executor ioExecutor_;
    boost::asio::any_io_executor executor_;
    std::unique_ptr<Registration> registration_;
    std::optional<std::int32_t> failure_;
    Observers<std::optional<std::int32_t>> failureObservers_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velmora
