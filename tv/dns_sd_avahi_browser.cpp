/*
 * Runs DNS-SD browsing, service resolving and IPv4 address queries through Avahi's client library
 * on a Boost.Asio executor. Avahi gets a table of functions through which it creates and changes
 * socket watches and timers, and their handlers on the executor call back into Avahi. The
 * operations share one client connection, made on first use and replaced after a failure; Avahi's
 * replies find their operation through the context pointer. Nothing here locks, so the calls and
 * the executor's handlers must not overlap.
 */
#include "tv/dns_sd_avahi_browser.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/watch.h>
#include <chrono>

namespace asio = boost::asio;

// Avahi's poll interface, over the executor. The types are Avahi's opaque ones,
// which a main-loop adapter defines.
struct AvahiWatch {
    // Kept apart from the AvahiWatch because Avahi may free the watch while a handler is still
    // queued. The handlers share ownership of the state and can still read `freed` afterwards.
    struct State {
        explicit State(asio::any_io_executor executor, int fd) : descriptor(executor, fd) {}
        asio::posix::stream_descriptor descriptor;
        AvahiWatchEvent wanted = static_cast<AvahiWatchEvent>(0);
        // Nonzero only while the callback runs; watchGetEvents answers from it.
        AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
        AvahiWatch* self = nullptr;
        AvahiWatchCallback callback = nullptr;
        void* userdata = nullptr;
        // The number Avahi passed in, handed back to its callback; `descriptor` holds a duplicate
        // with another number.
        int fd = -1;
        // Raised whenever the waits are replaced. A handler remembers the number it started with
        // and does nothing once the two differ.
        unsigned generation = 0;
        bool freed = false;
    };
    std::shared_ptr<State> state;
};

struct AvahiTimeout {
    // Shared with the pending timer handler for the same reason as a watch's state: the handler
    // may run after the AvahiTimeout is deleted.
    struct State {
        explicit State(asio::any_io_executor executor) : timer(executor) {}
        asio::steady_timer timer;
        AvahiTimeout* self = nullptr;
        AvahiTimeoutCallback callback = nullptr;
        void* userdata = nullptr;
        unsigned generation = 0;
        bool freed = false;
    };
    std::shared_ptr<State> state;
};

namespace velmora {

// Avahi hands its functions just the `api` pointer; its userdata points back to this struct, which
// is how pollOf reaches the executor.
struct AvahiDnsSdBrowser::Poll {
    AvahiPoll api{};
    asio::any_io_executor executor;
};

namespace {

AvahiDnsSdBrowser::Poll& pollOf(const AvahiPoll* api) { return *static_cast<AvahiDnsSdBrowser::Poll*>(api->userdata); }

void armWatch(const std::shared_ptr<AvahiWatch::State>& state);

// Starts one wait for one direction. An Asio wait completes once, whereas Avahi expects a watch to
// go on reporting, so the handler arms the watch again after the callback.
void waitFor(const std::shared_ptr<AvahiWatch::State>& state, asio::posix::stream_descriptor::wait_type type,
             AvahiWatchEvent event) {
    state->descriptor.async_wait(type, [state, event, generation = state->generation](boost::system::error_code error) {
        // Cancelling cannot recall a handler that is already queued with success, so the error
        // alone is not enough: `freed` and the generation catch those.
        if (error || state->freed || generation != state->generation || !(state->wanted & event)) return;
        state->happened = event;
        // The callback may update or free this watch.
        state->callback(state->self, state->fd, event, state->userdata);
        state->happened = static_cast<AvahiWatchEvent>(0);
        // If the callback updated the watch, watchUpdate has already raised the generation and
        // started new waits; arming here as well would double them.
        if (!state->freed && generation == state->generation) {
            // With reading and writing both wanted, two waits share a generation. When the read
            // fires at generation 4, this makes it 5 and armWatch starts a new pair; the write
            // wait left over from 4 then completes without effect.
            ++state->generation;
            armWatch(state);
        }
    });
}

// Starts up to two waits, both under the current generation; with no event wanted the watch stays
// idle until its next update.
void armWatch(const std::shared_ptr<AvahiWatch::State>& state) {
    if (state->wanted & AVAHI_WATCH_IN) waitFor(state, asio::posix::stream_descriptor::wait_read, AVAHI_WATCH_IN);
    if (state->wanted & AVAHI_WATCH_OUT) waitFor(state, asio::posix::stream_descriptor::wait_write, AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void* userdata) {
    // D-Bus watches one socket twice (reading, writing); the reactor takes each
    // descriptor once, so every watch gets its own duplicate.
    const int own = ::dup(fd);
    // Nothing has been allocated yet, so there is nothing to undo.
    if (own < 0) return nullptr;
    // The state's descriptor owns the duplicate, so freeing the watch closes that one and leaves
    // Avahi's own descriptor open.
    auto* watch = new AvahiWatch{std::make_shared<AvahiWatch::State>(pollOf(api).executor, own)};
    watch->state->self = watch;
    watch->state->wanted = event;
    watch->state->callback = callback;
    watch->state->userdata = userdata;
    watch->state->fd = fd;
    armWatch(watch->state);
    return watch;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent event) {
    auto& state = watch->state;
    state->wanted = event;
    // Raised before the new waits start, so that they carry the new number and handlers of the old
    // ones count as stale.
    ++state->generation;
    state->descriptor.cancel();
    armWatch(state);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) { return watch->state->happened; }

// May be called from within the watch's own callback: the running handler holds the state, so
// deleting the watch leaves `freed` readable. Closing the descriptor ends its pending waits with
// an error.
void watchFree(AvahiWatch* watch) {
    watch->state->freed = true;
    boost::system::error_code ignored;
    watch->state->descriptor.close(ignored);
    delete watch;
}

// Replaces whatever the timer was waiting for; a null `when` leaves it disarmed. It fires once and
// then rests until timeoutUpdate arms it again.
void armTimeout(const std::shared_ptr<AvahiTimeout::State>& state, const timeval* when) {
    ++state->generation;
    state->timer.cancel();
    if (!when) return;
    timeval now{};
    gettimeofday(&now, nullptr);
    // `when` is a wall-clock time but the timer runs on the steady clock, so the difference is
    // used. From 9 s 900000 us to 10 s 200000 us it is 1 s - 700000 us = 300 ms.
    const auto delay =
        std::chrono::seconds(when->tv_sec - now.tv_sec) + std::chrono::microseconds(when->tv_usec - now.tv_usec);
    // A time already past becomes a delay of zero; the callback still comes through the executor,
    // not from inside this call.
    state->timer.expires_after(std::max<std::chrono::steady_clock::duration>(delay, std::chrono::seconds(0)));
    state->timer.async_wait([state, generation = state->generation](boost::system::error_code error) {
        if (error || state->freed || generation != state->generation) return;
        state->callback(state->self, state->userdata);
    });
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const timeval* when, AvahiTimeoutCallback callback, void* userdata) {
    auto* timeout = new AvahiTimeout{std::make_shared<AvahiTimeout::State>(pollOf(api).executor)};
    timeout->state->self = timeout;
    timeout->state->callback = callback;
    timeout->state->userdata = userdata;
    armTimeout(timeout->state, when);
    return timeout;
}

void timeoutUpdate(AvahiTimeout* timeout, const timeval* when) { armTimeout(timeout->state, when); }

// Like watchFree, this may run inside the timer's own callback; a handler already queued sees
// `freed` and stops.
void timeoutFree(AvahiTimeout* timeout) {
    timeout->state->freed = true;
    timeout->state->timer.cancel();
    delete timeout;
}

// DNS-SD writes "any interface" as 0 and Avahi as a negative number; this function and
// dnsSdInterface translate between them.
AvahiIfIndex avahiInterface(std::uint32_t interface) {
    return interface == 0 ? AVAHI_IF_UNSPEC : static_cast<AvahiIfIndex>(interface);
}

std::uint32_t dnsSdInterface(AvahiIfIndex interface) {
    return interface < 0 ? 0 : static_cast<std::uint32_t>(interface);
}

// Serializes twice: the first call, without a buffer, returns the size needed, and the second
// fills the buffer. The final resize keeps just the bytes written.
std::vector<std::uint8_t> txtBytes(AvahiStringList* txt) {
    std::vector<std::uint8_t> bytes(avahi_string_list_serialize(txt, nullptr, 0));
    bytes.resize(avahi_string_list_serialize(txt, bytes.data(), bytes.size()));
    return bytes;
}

}  // namespace

// One client connection. Operations keep the connection they were made on, so a
// connection that failed is freed only after its last operation.
struct AvahiDnsSdBrowser::Connection {
    AvahiClient* client = nullptr;
    // The client is null when avahi_client_new failed, and then there is nothing to free.
    ~Connection() {
        if (client) avahi_client_free(client);
    }
};

// A running browse. It enters itself in the owner's set so that connectionFailed can report to it,
// and it removes itself through the same reference, so it must end before the owner does.
class AvahiDnsSdBrowser::Browse : public Operation {
public:
    Browse(AvahiDnsSdBrowser& owner, std::shared_ptr<Connection> connection, BrowseCallback callback)
        : owner_(owner), connection_(std::move(connection)), callback_(std::move(callback)) {
        owner_.browses_.insert(this);
    }
    ~Browse() override {
        owner_.browses_.erase(this);
        // The destructor body runs before the members are destroyed, so the browser is freed while
        // `connection_` still keeps its client alive. The other order would free it twice, as
        // Avahi frees a client's browsers along with the client.
        if (browser) avahi_service_browser_free(browser);
    }

    // Callbacks are copied before they run: a reply may end its own operation.
    void report(std::int32_t error, const BrowseReply& reply) {
        auto callback = callback_;
        callback(error, reply);
    }

    AvahiServiceBrowser* browser = nullptr;

private:
    AvahiDnsSdBrowser& owner_;
    std::shared_ptr<Connection> connection_;
    BrowseCallback callback_;
};

namespace {

// The shared form of the two lookups, which differ in handle type, free function and callback. As
// in Browse, the handle is freed in the destructor body, before the hold on the connection is
// dropped.
template <typename Handle, void (*Free)(Handle*), typename Callback>
class Lookup : public DnsSdBrowser::Operation {
public:
    Lookup(std::shared_ptr<AvahiDnsSdBrowser::Connection> connection, Callback callback)
        : connection_(std::move(connection)), callback_(std::move(callback)) {}
    ~Lookup() override {
        if (handle) Free(handle);
    }
    template <typename... Args>
    void report(Args&&... args) {
        auto callback = callback_;
        callback(std::forward<Args>(args)...);
    }

    Handle* handle = nullptr;

private:
    std::shared_ptr<AvahiDnsSdBrowser::Connection> connection_;
    Callback callback_;
};

// The DNS-SD code of an Avahi error: a missing or lost daemon is the service not running,
// which the screens explain apart from other failures.
std::int32_t dnsSdCode(int avahiError) {
    if (avahiError == AVAHI_ERR_NO_DAEMON || avahiError == AVAHI_ERR_DISCONNECTED) return dnsSdServiceNotRunning;
    return dnsSdUnknownError;
}

// Avahi's free functions return an int, which does not match the `void (*)(Handle*)` parameter of
// Lookup, hence these two wrappers.
void freeResolverHandle(AvahiServiceResolver* resolver) { avahi_service_resolver_free(resolver); }
void freeHostResolverHandle(AvahiHostNameResolver* resolver) { avahi_host_name_resolver_free(resolver); }

using Resolve = Lookup<AvahiServiceResolver, freeResolverHandle, DnsSdBrowser::ResolveCallback>;
using AddressQuery = Lookup<AvahiHostNameResolver, freeHostResolverHandle, DnsSdBrowser::AddressCallback>;

// Turns a browser event into a reply. Appearing and vanishing services take the same path and
// differ in the first field; events that name no service, such as the end of the cached entries,
// are ignored.
void browseReply(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event, const char* name,
                 const char* type, const char* domain, AvahiLookupResultFlags, void* context) {
    auto* browse = static_cast<AvahiDnsSdBrowser::Browse*>(context);
    switch (event) {
        case AVAHI_BROWSER_NEW:
        case AVAHI_BROWSER_REMOVE:
            // The callback may destroy `browse`, so nothing touches it after the report. Null
            // strings become empty ones because a std::string cannot be built from null.
            browse->report(0, {event == AVAHI_BROWSER_NEW, name ? name : "", type ? type : "", domain ? domain : "",
                               dnsSdInterface(interface)});
            return;
        case AVAHI_BROWSER_FAILURE:
            browse->report(dnsSdUnknownError, {});
            return;
        default:
            return;
    }
}

void resolveReply(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event, const char*,
                  const char*, const char*, const char* hostName, const AvahiAddress*, uint16_t port,
                  AvahiStringList* txt, AvahiLookupResultFlags, void* context) {
    auto* resolve = static_cast<Resolve*>(context);
    // An event other than "found" ends as an error with an empty reply, so a timeout and a failure
    // look alike to the caller.
    if (event != AVAHI_RESOLVER_FOUND) {
        resolve->report(dnsSdUnknownError, DnsSdBrowser::ResolveReply{});
        return;
    }
    resolve->report(
        0, DnsSdBrowser::ResolveReply{dnsSdInterface(interface), hostName ? hostName : "", port, txtBytes(txt)});
}

// Passes the address on as a socket address. The structure lives on this function's stack, so the
// receiver must copy what it wants to keep before its callback returns.
void addressReply(AvahiHostNameResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                  const AvahiAddress* address, AvahiLookupResultFlags, void* context) {
    auto* query = static_cast<AddressQuery*>(context);
    if (event != AVAHI_RESOLVER_FOUND) {
        query->report(dnsSdUnknownError, static_cast<const sockaddr*>(nullptr));
        return;
    }
    if (!address) return;
    if (address->proto == AVAHI_PROTO_INET) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        // Avahi's IPv4 address is already in network byte order, as s_addr needs it, so it is
        // copied without conversion.
        v4.sin_addr.s_addr = address->data.ipv4.address;
        query->report(0, reinterpret_cast<const sockaddr*>(&v4));
    } else {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        std::copy(std::begin(address->data.ipv6.address), std::end(address->data.ipv6.address), v6.sin6_addr.s6_addr);
        query->report(0, reinterpret_cast<const sockaddr*>(&v6));
    }
}

}  // namespace

// Only fills in the function table; the daemon is first contacted by the first operation.
AvahiDnsSdBrowser::AvahiDnsSdBrowser(asio::any_io_executor executor) : poll_(std::make_unique<Poll>()) {
    poll_->executor = std::move(executor);
    // Avahi keeps the pointer to this table, so Poll sits on the heap, where its address stays
    // put.
    poll_->api.userdata = poll_.get();
    poll_->api.watch_new = watchNew;
    poll_->api.watch_update = watchUpdate;
    poll_->api.watch_get_events = watchGetEvents;
    poll_->api.watch_free = watchFree;
    poll_->api.timeout_new = timeoutNew;
    poll_->api.timeout_update = timeoutUpdate;
    poll_->api.timeout_free = timeoutFree;
}

// Freeing a client calls back into the watch and timer functions, so the connections are dropped
// here, while `poll_` still exists. Operations must have ended before, since each holds its
// connection too.
AvahiDnsSdBrowser::~AvahiDnsSdBrowser() {
    connection_.reset();
    retired_.clear();
}

// Returns the current connection or makes a new one. On failure it returns null and leaves the
// reason in `connectError_`, which the calling operation passes on.
std::shared_ptr<AvahiDnsSdBrowser::Connection> AvahiDnsSdBrowser::connection() {
    if (connection_) return connection_;
    retired_.clear();
    int error = 0;
    auto made = std::make_shared<Connection>();
    // Avahi may report a state before this call returns. `connection_` is still empty then, so
    // connectionFailed ignores the report and the failure shows in the null result instead.
    made->client = avahi_client_new(
        &poll_->api, static_cast<AvahiClientFlags>(0),
        [](AvahiClient* client, AvahiClientState state, void* context) {
            if (state == AVAHI_CLIENT_FAILURE) static_cast<AvahiDnsSdBrowser*>(context)->connectionFailed(client);
        },
        this, &error);
    if (!made->client) {
        connectError_ = dnsSdCode(error);
        return nullptr;
    }
    // Stored only on success, so that the next operation after a failed attempt tries again.
    connection_ = std::move(made);
    return connection_;
}

void AvahiDnsSdBrowser::connectionFailed(AvahiClient* client) {
    // Reports from a client that is not the current one, be it retired already or still being
    // made, are ignored.
    if (!connection_ || connection_->client != client) return;
    // Freed later, outside the client's own callback, once no operation holds it.
    retired_.push_back(std::move(connection_));
    // Read before any callback runs, while `retired_` still holds the client.
    const std::int32_t code = dnsSdCode(avahi_client_errno(client));
    // A callback may end or start browses, which would upset a loop over the live set. The copy is
    // walked instead and checked against the set: if the first callback destroys the second
    // browse, count gives 0 and it is skipped.
    const std::set<Browse*> failing = browses_;
    for (Browse* browse : failing)
        if (browses_.count(browse)) browse->report(code, {});
}

DnsSdBrowser::Started AvahiDnsSdBrowser::browse(const std::string& type, BrowseCallback callback) {
    auto client = connection();
    if (!client) return {nullptr, connectError_};
    auto operation = std::make_unique<Browse>(*this, client, std::move(callback));
    // Avahi keeps the raw pointer as its context. It stays valid when the unique_ptr is moved to
    // the caller, and destroying the operation frees the browser.
    operation->browser =
        avahi_service_browser_new(client->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.c_str(), nullptr,
                                  static_cast<AvahiLookupFlags>(0), browseReply, operation.get());
    // Returning destroys the operation, which also takes it out of the owner's set.
    if (!operation->browser) return {nullptr, dnsSdUnknownError};
    return {std::move(operation), 0};
}

// Takes the interface, name, type and domain as a browse reply gives them; interface 0 means any.
// Both the query and the address looked for are limited to IPv4.
DnsSdBrowser::Started AvahiDnsSdBrowser::resolve(std::uint32_t interface, const std::string& name,
                                                 const std::string& type, const std::string& domain,
                                                 ResolveCallback callback) {
    auto client = connection();
    if (!client) return {nullptr, connectError_};
    auto operation = std::make_unique<Resolve>(client, std::move(callback));
    operation->handle = avahi_service_resolver_new(client->client, avahiInterface(interface), AVAHI_PROTO_INET,
                                                   name.c_str(), type.c_str(), domain.c_str(), AVAHI_PROTO_INET,
                                                   static_cast<AvahiLookupFlags>(0), resolveReply, operation.get());
    // The handle is null here, so the operation's destructor frees nothing and just lets go of the
    // connection.
    if (!operation->handle) return {nullptr, dnsSdUnknownError};
    return {std::move(operation), 0};
}

DnsSdBrowser::Started AvahiDnsSdBrowser::queryIPv4Address(std::uint32_t interface, const std::string& hostName,
                                                          AddressCallback callback) {
    auto client = connection();
    if (!client) return {nullptr, connectError_};
    auto operation = std::make_unique<AddressQuery>(client, std::move(callback));
    // The first protocol argument chooses the network the query goes over, the second the kind of
    // address wanted; both are IPv4.
    operation->handle =
        avahi_host_name_resolver_new(client->client, avahiInterface(interface), AVAHI_PROTO_INET, hostName.c_str(),
                                     AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0), addressReply, operation.get());
    if (!operation->handle) return {nullptr, dnsSdUnknownError};
    return {std::move(operation), 0};
}

// Opens no connection itself, so there is no name before the first operation or after a failure
// until the next one connects. The name belongs to the client and is therefore copied.
std::optional<std::string> AvahiDnsSdBrowser::ownHostName() const {
    if (!connection_ || !connection_->client) return std::nullopt;
    const char* name = avahi_client_get_host_name_fqdn(connection_->client);
    if (!name || !*name) return std::nullopt;
    return std::string(name);
}

}  // namespace velmora
