/*
 * Gives the send commands the program's services without its window, along with the parsers for
 * their words and the JSON they print. ProgramSendServices builds the services on one thread pool
 * with their records in the support folder, then uses run to finish each asynchronous setup step
 * before the next. environment() lends those services to a controller or to routeFor, so the
 * object must outlive whatever uses them. The JSON functions turn routes, phases and failures into
 * values for printLine.
 */
#include "tools/inspect/send_tooling.h"

#include <boost/asio/ip/address.hpp>

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "base/support_folders.h"
#include "base/user_error.h"
#include "media/ffmpeg_tools.h"
#include "server/companion_router.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/video_encoding.h"
#include "tv/tv_client.h"

namespace velmora::inspect {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

DASHFetcher fetcherOver(HttpClient& client) {
    DASHFetcher fetcher;
    // Points at the client with an empty owner, so the fetcher neither frees it nor keeps it
    // alive; the client has to outlive the fetcher.
    fetcher.client = std::shared_ptr<HttpClient>(std::shared_ptr<HttpClient>{}, &client);
    return fetcher;
}

}  // namespace

Share parseShareArgument(const std::string& text) {
    // The first "=" divides the two, so a folder may contain more of them. "films", "=/srv" and
    // "films=" are all refused.
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw std::invalid_argument("--share needs NAME=FOLDER: " + text);
    // "/srv/x/../films/" normalizes to "/srv/films/", and the loop then drops the final slash. The
    // size test leaves the root "/" as it is.
    std::string folder = fs::absolute(text.substr(equals + 1)).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return Share{makeShareID(), text.substr(0, equals), folder};
}

SendSource parseSourceArgument(const std::string& text) {
    if (auto source = SendSource::parse(text)) return *source;
    if (!text.empty() && text.find("://") == std::string::npos) return SendSource::file(fs::absolute(text));
    throw std::invalid_argument("SOURCE must be a path or an http or https link: " + text);
}

ProgramSendServices::ProgramSendServices(std::vector<Share> shares)
    : defaults_(FileUserDefaults::standardFile()), settings_(defaults_),
      clients_(pool_.get_executor(), supportDirectory() / "apple-tvs.json"),
      probes_(pool_.get_executor(), supportDirectory() / "probe-cache.json"), shares_(pool_.get_executor()),
      sent_(pool_.get_executor(), supportDirectory() / "sent-files.json"),
      streams_(pool_.get_executor(), supportDirectory() / "dash-streams.json", fetcherOver(web_)),
      transcoder_(pool_.get_executor(),
                  TranscodeManagerSetup{
                      .root = hlsCacheDirectory(),
                      .registryFile = supportDirectory() / "sessions.json",
                      .encoder = std::make_shared<SoftwareEncoder>(),
                      .makeSession = ffmpegSessionFactory(launcher_),
                      .hardware = sharedHardwareSupport(),
                      .now = {},
                      .walkExecutor = listings_.executor(),
                  },
                  probes_) {
    // Each run waits for its result, so shares and tools are in place before the constructor
    // returns.
    run(shares_.update(std::move(shares), settings_.sharingEnabled()));
    const std::optional<FFmpegTools> tools = run(locateTools(settings_.ffmpegFolder()));
    run(probes_.setTools(tools));
    run(streams_.setTools(tools));
    // Without tools there is nothing to ask about hardware, so the shared support record is used
    // as it is.
    run(transcoder_.setEnvironment(
        {tools, settings_.transcodeSettings(),
         tools ? transcodeHardware(*tools, sharedHardwareSupport()) : sharedHardwareSupport()}));
}

ProgramSendServices::~ProgramSendServices() {
    // The server stops before the transcodes, so no request arrives for one being taken down. Both
    // calls need the pool's threads and so come before pool_.stop().
    if (server_) run(server_->stop());
    run(transcoder_.stopAllTranscodes());
    pool_.stop();
    // No pool thread may still be running when the members are destroyed.
    pool_.join();
}

std::uint16_t ProgramSendServices::startServer(std::uint16_t port, bool loopbackOnly) {
    CompanionServer::Options options;
    // Otherwise the address that Options starts with is kept.
    if (loopbackOnly) options.bindAddress = asio::ip::make_address("127.0.0.1");
    server_.emplace(pool_.get_executor(), connections_, options);
    // The port is handed over as a function because it is unknown until start has finished; until
    // the server reports one, the function gives 0.
    auto router =
        std::make_shared<CompanionRouter>(CompanionRouter::Services{shares_,
                                                                    probes_,
                                                                    transcoder_,
                                                                    sent_,
                                                                    clients_,
                                                                    [] { return std::string("velmora-inspect"); },
                                                                    streams_,
                                                                    settings_.companionID(),
                                                                    [this] { return server_->port().value_or(0); },
                                                                    {},
                                                                    listings_.executor()});
    // Kept so that environment() can report it, whatever port was asked for.
    port_ = run(server_->start(port, router));
    return *port_;
}

SendEnvironment ProgramSendServices::environment() {
    // The port is read at each call, so an environment made before startServer still sees the port
    // afterwards, and stays empty when no server is started. The lambda holds this object's
    // address.
    return {[this] { return port_; }, probes_, transcoder_, shares_, sent_, streams_, web_};
}

void printLine(const json& line) {
    // endl flushes, so a program reading through a pipe sees the line at once. Bytes that are not
    // UTF-8 are replaced, where a strict dump would throw.
    std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

// Direct and stream routes both keep their text in label, but print it under different keys.
json routeJSON(const SendRoute& route) {
    switch (route.which) {
        case SendRoute::Case::direct:
            return {{"case", "direct"}, {"label", route.label}};
        case SendRoute::Case::stream:
            return {{"case", "stream"}, {"summary", route.label}};
        case SendRoute::Case::transcode:
            return {{"case", "transcode"}, {"from", route.from}, {"to", route.to}, {"session", route.session}};
    }
    return nullptr;
}

json sendFailureJSON(const std::exception& error) {
    // The first cast that matches names the kind, so the order counts if a class fits two. A plain
    // std::runtime_error fits none and stays "system".
    std::string kind = "system";
    if (const auto* failure = dynamic_cast<const TVClientFailure*>(&error))
        kind = tvFailureKindName(failure->kind());
    else if (dynamic_cast<const TranscodeRefusal*>(&error))
        kind = "transcodeRefusal";
    else if (dynamic_cast<const UserError*>(&error))
        kind = "service";
    return {{"failure", kind}, {"sentence", error.what()}};
}

json phaseJSON(const SendController::Phase& phase) {
    using Case = SendController::Phase::Case;
    // Text is printed for preparing and failed alone.
    switch (phase.which) {
        case Case::preparing:
            return {{"case", "preparing"}, {"text", phase.text}};
        case Case::failed:
            return {{"case", "failed"}, {"text", phase.text}};
        case Case::idle:
            return {{"case", "idle"}};
        case Case::playing:
            return {{"case", "playing"}};
    }
    return nullptr;
}

json currentJSON(const std::optional<SendController::Current>& current) {
    // Nothing being sent prints as null, not as an object with empty fields.
    if (!current) return nullptr;
    return {{"source", current->source.text()},
            {"title", current->title},
            {"tv", allFields(current->tv)},
            {"route", routeJSON(current->route)},
            {"address", current->address}};
}

json recentsJSON(const std::vector<SendController::Recent>& recents) {
    // Starts as an array so that an empty list prints as [] and not as null.
    json list = json::array();
    for (const auto& recent : recents) list.push_back({{"path", recent.path}, {"date", recent.date}});
    return list;
}

}  // namespace velmora::inspect
