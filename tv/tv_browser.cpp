/*
 * Turns DNS-SD answers into the list of Apple TVs. A browse reply makes a Lookup, its resolve
 * answer starts an address query, and the address answer goes into found_ by service and
 * interface; refreshTVs then rebuilds discovered_ from the whole of found_. The hand-added list
 * takes its own path through the user defaults, and the two lists meet in allTVs. Changes reach
 * observers through the setters at the end, which skip unchanged values. Operation callbacks hold
 * references to their Lookup, so its handles have to be dropped before it is freed.
 */
#include "tv/tv_browser.h"

#include <chrono>
#include <regex>

#include "base/computer_name.h"
#include "base/json_fields.h"
#include "base/log.h"
#include "tv/dns_sd_avahi_browser.h"
#include "tv/form_text.h"
#include "tv/txt_map.h"

namespace velmora {
namespace {

constexpr const char* manualKey = "manualAppleTVs";

// Compares the prefix alone, so a type reported with a trailing dot, "_airplay._tcp.", still
// counts as airplay. Whatever else comes in is taken as velmora.
TVBrowser::Kind kindOfType(std::string_view type) {
    return type.starts_with("_airplay") ? TVBrowser::Kind::airplay : TVBrowser::Kind::velmora;
}

// The app's own service names; "\d" is 0-9 only, which std::regex's ECMAScript grammar keeps.
bool isAppServiceName(const std::string& name) {
    static const std::regex pattern(R"(^(Velmora|Orvanel)( \([0-9]+\))?$)");
    return std::regex_match(name, pattern);
}

}  // namespace

// One instance of one kind seen on one interface, with its running resolve and
// address operations and the latest resolve answer.
struct TVBrowser::Lookup {
    std::string name;
    std::string type;
    std::string domain;
    std::uint32_t interface = 0;
    // Called with the finished Service for each usable address answer, so it may run more than
    // once.
    std::function<void(Service)> found;
    DnsSdBrowser::OperationHandle resolveRef;
    DnsSdBrowser::OperationHandle addressRef;
    // From here down: the latest resolve answer, kept until the address answer arrives and both
    // can be joined into one Service.
    std::string hostTarget;
    std::int64_t port = 0;
    std::map<std::string, std::string> txt;
};

std::string_view TVBrowser::rawValue(Kind kind) { return kind == Kind::airplay ? "_airplay._tcp" : "_http._tcp"; }

// A denial drops its code, so two denials compare equal and setProblem does not notify twice.
TVBrowser::Problem TVBrowser::Problem::from(std::int32_t code) {
    if (code == dnsSdPolicyDenied) return {Type::localNetworkDenied, 0};
    return {Type::failed, code};
}

TVBrowser::TVBrowser(boost::asio::any_io_executor mainExecutor, UserDefaults& defaults)
    : TVBrowser(std::make_unique<AvahiDnsSdBrowser>(std::move(mainExecutor)), defaults) {}

TVBrowser::TVBrowser(std::unique_ptr<DnsSdBrowser> dnsSd, UserDefaults& defaults, InterfaceSource interfaces)
    : dnsSd_(std::move(dnsSd)), defaults_(defaults), interfaces_(std::move(interfaces)) {
    // Nobody can be observing yet, so the load writes manual_ directly instead of going through
    // setManual.
    loadManualTVs();
}

// Operations end before the back-end that runs them.
TVBrowser::~TVBrowser() {
    browseRefs_.clear();
    lookups_.clear();
}

void TVBrowser::startBrowsing() {
    if (!browseRefs_.empty()) return;
    for (const Kind kind : kinds) {
        const std::string type(rawValue(kind));
        // The captured kind serves as the reporter of an error that names no type; a good reply is
        // sorted by the type it carries.
        auto started = dnsSd_->browse(type, [this, kind](std::int32_t code, const DnsSdBrowser::BrowseReply& reply) {
            if (code != 0) {
                handleBrowseError(reply.type.empty() ? std::nullopt : std::optional(reply.type), kind, code);
                return;
            }
            // Name, type and domain form the lookup key and are needed to resolve, so a reply
            // lacking one of them is dropped.
            if (reply.name.empty() || reply.type.empty() || reply.domain.empty()) return;
            handleBrowseReply(kindOfType(reply.type), reply);
        });
        // A start that gives neither an error nor an operation counts as a failure too, under the
        // unknown-error code.
        if (started.error != 0 || !started.operation) {
            recordBrowseFailure(kind, started.error != 0 ? started.error : dnsSdUnknownError);
            continue;
        }
        browseRefs_[kind] = std::move(started.operation);
        // Problems outlive stopBrowsing, so a successful start is what clears the one left from an
        // earlier run.
        setProblem(kind, std::nullopt);
    }
    updateIsBrowsing();
}

void TVBrowser::stopBrowsing() {
    browseRefs_.clear();
    for (auto& [key, lookup] : lookups_) {
        lookup->resolveRef.reset();
        lookup->addressRef.reset();
    }
    lookups_.clear();
    found_.clear();
    // Notifies observers only if something had been discovered.
    setDiscovered({});
    updateIsBrowsing();
}

// The first entry of an id wins, so a TV that is both discovered and hand-added appears once, as
// its discovered entry.
std::vector<AppleTV> TVBrowser::allTVs() const {
    std::vector<AppleTV> all;
    std::vector<std::string> ids;
    for (const auto* list : {&discovered_, &manual_})
        for (const auto& tv : *list) {
            const std::string id = tv.id();
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
            ids.push_back(id);
            all.push_back(tv);
        }
    return all;
}

// With one kind still working there is no problem to report. If airplay failed with code 5 and the
// app browse was denied, the result is localNetworkDenied with code 0; with codes 5 and 7 it is
// failed with code 5.
std::optional<TVBrowser::Problem> TVBrowser::discoveryProblem() const {
    const auto airplay = problems_.find(Kind::airplay);
    const auto app = problems_.find(Kind::velmora);
    if (airplay == problems_.end() || app == problems_.end()) return std::nullopt;
    if (airplay->second.type == Problem::Type::localNetworkDenied ||
        app->second.type == Problem::Type::localNetworkDenied)
        return Problem{Problem::Type::localNetworkDenied, 0};
    return airplay->second;
}

void TVBrowser::addManualTV(const std::string& name, const std::string& host, std::int64_t port) {
    const std::string trimmedHost(trimmedWhiteSpace(host));
    if (trimmedHost.empty()) return;
    // Edits a copy, because setManual compares the new list with the old one to decide whether to
    // notify.
    std::vector<AppleTV> tvs = manual_;
    // The replaced entry moves to the end: with A:80 and B:80 stored, adding A:80 again gives
    // B:80, A:80. The same host on another port is a separate entry.
    std::erase_if(tvs, [&](const AppleTV& tv) { return tv.host == trimmedHost && tv.port == port; });
    tvs.push_back({name.empty() ? trimmedHost : name, trimmedHost, port, true, false});
    setManual(std::move(tvs));
    saveManualTVs();
}

void TVBrowser::removeManualTV(const AppleTV& tv) {
    std::vector<AppleTV> tvs = manual_;
    const std::string id = tv.id();
    // Matches by id alone, so the passed TV may differ from the stored entry in other fields. The
    // list is saved even when nothing matched.
    std::erase_if(tvs, [&](const AppleTV& entry) { return entry.id() == id; });
    setManual(std::move(tvs));
    saveManualTVs();
}

std::optional<std::string> TVBrowser::ownHostName() const {
    if (auto name = dnsSd_->ownHostName()) return name;
    if (auto local = localHostName()) return *local + ".local";
    return std::nullopt;
}

// Without a type the error belongs to the operation that reported it, while it runs.
void TVBrowser::handleBrowseError(const std::optional<std::string>& type, Kind reporter, std::int32_t code) {
    if (type)
        recordBrowseFailure(kindOfType(*type), code);
    else if (browseRefs_.count(reporter))
        recordBrowseFailure(reporter, code);
}

// Leaves lookups_ and found_ alone, so TVs already found stay listed. isBrowsing_ is updated
// before the problem is set, so an observer of problems reads the current value.
void TVBrowser::recordBrowseFailure(Kind kind, std::int32_t code) {
    remoteLog().error("Bonjour browse for %{public}s failed: %d", rawValue(kind), code);
    browseRefs_.erase(kind);
    updateIsBrowsing();
    setProblem(kind, Problem::from(code));
}

void TVBrowser::handleBrowseReply(Kind kind, const DnsSdBrowser::BrowseReply& reply) {
    // "_http._tcp" is shared by web servers of many sorts, so the name decides which ones are
    // taken.
    if (kind == Kind::velmora && !isAppServiceName(reply.name)) return;
    // An instance Den in domain local on interface 2 gets the service key
    // "_airplay._tcp|Den|local" and the lookup key "_airplay._tcp|Den|local|2". The service key
    // groups the interfaces; the lookup key tells them apart.
    const std::string serviceKey = std::string(rawValue(kind)) + "|" + reply.name + "|" + reply.domain;
    const std::string lookupKey = serviceKey + "|" + std::to_string(reply.interface);
    if (reply.added) {
        // A repeated announcement keeps the running lookup; a removal has to come before the
        // instance is looked up afresh.
        if (lookups_.count(lookupKey)) return;
        auto lookup = std::make_unique<Lookup>();
        lookup->name = reply.name;
        lookup->type = std::string(rawValue(kind));
        lookup->domain = reply.domain;
        lookup->interface = reply.interface;
        // Holds copies of the key and interface plus a weak pointer to lifetime_, so it can
        // outlive the Lookup and does nothing once the browser is gone.
        lookup->found = [alive = std::weak_ptr(lifetime_), this, serviceKey,
                         interface = reply.interface](Service service) {
            if (alive.expired()) return;
            storeFound(serviceKey, interface, std::move(service));
        };
        // The map holds the Lookup by pointer, so its address stays the same while other entries
        // come and go; the callbacks depend on that.
        Lookup& stored = *(lookups_[lookupKey] = std::move(lookup));
        startLookup(stored);
        return;
    }
    if (auto existing = lookups_.find(lookupKey); existing != lookups_.end()) {
        existing->second->resolveRef.reset();
        existing->second->addressRef.reset();
        lookups_.erase(existing);
    }
    // A service seen on interfaces 2 and 3 stays listed when 3 reports its removal. The last
    // removal drops the whole group, so the merge gets no empty one.
    if (auto services = found_.find(serviceKey); services != found_.end()) {
        services->second.erase(reply.interface);
        if (services->second.empty()) found_.erase(services);
    }
    refreshTVs();
}

void TVBrowser::startLookup(Lookup& lookup) {
    auto started = dnsSd_->resolve(lookup.interface, lookup.name, lookup.type, lookup.domain,
                                   [this, &lookup](std::int32_t code, const DnsSdBrowser::ResolveReply& reply) {
                                       handleResolveReply(lookup, code, reply);
                                   });
    if (started.error != 0) return;
    lookup.resolveRef = std::move(started.operation);
}

void TVBrowser::handleResolveReply(Lookup& lookup, std::int32_t code, const DnsSdBrowser::ResolveReply& reply) {
    if (code != 0) {
        remoteLog().error("Bonjour resolve failed: %d", code);
        return;
    }
    // Without a host name there is no address to ask for; what an earlier answer gave stays.
    if (reply.hostTarget.empty()) return;
    lookupAddress(lookup, reply.hostTarget, reply.port, parseTXTRecord(reply.txt), reply.interface);
}

void TVBrowser::lookupAddress(Lookup& lookup, const std::string& hostTarget, std::int64_t port,
                              std::map<std::string, std::string> txt, std::uint32_t interface) {
    lookup.hostTarget = hostTarget;
    lookup.port = port;
    lookup.txt = std::move(txt);
    // Ends the query for the previous answer first, so that an address of the old host is not
    // joined with the new port and TXT values.
    lookup.addressRef.reset();
    auto started = dnsSd_->queryIPv4Address(
        interface, hostTarget,
        [this, &lookup](std::int32_t code, const sockaddr* address) { handleAddressReply(lookup, code, address); });
    if (started.error != 0) return;
    lookup.addressRef = std::move(started.operation);
}

void TVBrowser::handleAddressReply(Lookup& lookup, std::int32_t code, const sockaddr* address) {
    if (code != 0) {
        remoteLog().error("Bonjour address lookup failed: %d", code);
        return;
    }
    if (!address || address->sa_family != AF_INET) return;
    const auto numeric = NetworkInfo::numericHost(address);
    if (!numeric) return;
    // Copied first: what the callback triggers may end this lookup.
    auto found = lookup.found;
    found({lookup.name, lookup.hostTarget, *numeric, lookup.port, lookup.txt});
}

void TVBrowser::storeFound(const std::string& serviceKey, std::uint32_t interface, Service service) {
    // A later answer on the same interface replaces the earlier one.
    found_[serviceKey][interface] = std::move(service);
    refreshTVs();
}

void TVBrowser::refreshTVs() {
    std::vector<std::vector<Service>> airplay;
    std::vector<std::vector<Service>> app;
    // The prefix includes the "|" that handleBrowseReply puts after the type in each service key,
    // so the two formats have to change together.
    const std::string airplayPrefix = std::string(rawValue(Kind::airplay)) + "|";
    const std::string appPrefix = std::string(rawValue(Kind::velmora)) + "|";
    for (const auto& [key, byInterface] : found_) {
        std::vector<Service> group;
        for (const auto& [interface, service] : byInterface) group.push_back(service);
        if (key.starts_with(airplayPrefix))
            airplay.push_back(std::move(group));
        else if (key.starts_with(appPrefix))
            app.push_back(std::move(group));
    }
    // The host name and interfaces are read anew for each merge, so a network change takes effect
    // at the next refresh.
    setDiscovered(mergeServices(airplay, app, ownHostName(), interfaces_()));
}

void TVBrowser::loadManualTVs() {
    // The value is read first as plain JSON, so that whatever is stored can be kept if it is not
    // data or does not decode.
    const auto stored = defaults_.object(manualKey);
    if (!stored) return;
    try {
        const auto bytes = defaults_.data(manualKey);
        if (!bytes) throw JSONReadError("not a data value");
        manual_ = decodeAppleTVList(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const JSONReadError& error) {
        remoteLog().error("Hand-added Apple TVs do not read back (%{public}s); kept until the next save",
                          std::string(error.what()));
        // manual_ is still empty here, as it is assigned only after a successful decode.
        unreadableManual_ = *stored;
    }
}

void TVBrowser::saveManualTVs() {
    std::string text;
    try {
        // Encoding comes first, so a failure leaves both the stored list and unreadableManual_
        // untouched.
        text = encodeAppleTVList(manual_);
    } catch (const nlohmann::json::exception&) {
        return;  // a name that is no UTF-8: the stored list stays as it was
    }
    if (unreadableManual_) {
        // The exchange empties unreadableManual_, so the copy is made once. It has to come before
        // setData below overwrites the value.
        const std::string kept = defaults_.keepUnreadableValue(
            manualKey, std::exchange(unreadableManual_, std::nullopt).value(), std::chrono::system_clock::now());
        remoteLog().error("Kept the hand-added Apple TVs that did not read back as the setting %{public}s", kept);
    }
    defaults_.setData(manualKey, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The member changes before the notification, so an observer that reads it back sees the new list.
// The other setters keep the same order.
void TVBrowser::setDiscovered(std::vector<AppleTV> tvs) {
    if (tvs == discovered_) return;
    discovered_ = std::move(tvs);
    observers_.notify(Property::discovered);
}

void TVBrowser::setManual(std::vector<AppleTV> tvs) {
    if (tvs == manual_) return;
    manual_ = std::move(tvs);
    observers_.notify(Property::manual);
}

// Derived from browseRefs_, so it has to follow each change to that map.
void TVBrowser::updateIsBrowsing() {
    const bool browsing = !browseRefs_.empty();
    if (browsing == isBrowsing_) return;
    isBrowsing_ = browsing;
    observers_.notify(Property::isBrowsing);
}

// No value clears the kind's problem. Clearing an absent one or setting an equal one returns
// without notifying.
void TVBrowser::setProblem(Kind kind, std::optional<Problem> problem) {
    const auto existing = problems_.find(kind);
    if (!problem) {
        if (existing == problems_.end()) return;
        problems_.erase(existing);
    } else {
        if (existing != problems_.end() && existing->second == *problem) return;
        problems_[kind] = *problem;
    }
    observers_.notify(Property::problems);
}

}  // namespace velmora
