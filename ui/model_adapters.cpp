#include "ui/model_adapters.h"

#include <boost/asio/co_spawn.hpp>

#include <exception>

#include "base/log.h"

namespace velmora::ui {

namespace {

// Starts a model operation on the main executor; it reports its outcome through the model.
void spawn(const asio::any_io_executor& main, asio::awaitable<void> operation) {
    asio::co_spawn(main, std::move(operation), [](std::exception_ptr failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            serverLog().error("A screen's operation failed: %{public}s", error.what());
        }
    });
}

// Said once per operation that the application model does not offer yet.
void notYet(const char* operation) {
    serverLog().log("%{public}s: not available in this version", operation);
}

}  // namespace

AppModelPort::AppModelPort(asio::any_io_executor main, AppModel& model, LibraryModel& library, Hooks hooks)
    : main_(std::move(main)), model_(model), library_(library), hooks_(std::move(hooks)) {}

ObservationToken AppModelPort::observe(std::function<void(Change)> callback) {
    return model_.observe([callback = std::move(callback)](AppModel::Change change) {
        switch (change) {
            case AppModel::Change::serverPort: callback(Change::serverPort); break;
            case AppModel::Change::serverError: callback(Change::serverError); break;
            case AppModel::Change::tools: callback(Change::tools); break;
            case AppModel::Change::toolsChecked: callback(Change::toolsChecked); break;
            case AppModel::Change::cacheBytes: callback(Change::cacheBytes); break;
        }
    });
}

std::optional<std::string> AppModelPort::serverURL() const {
    const auto port = model_.serverPort();
    if (!port) return std::nullopt;
    const auto host = hooks_.localHostName();
    return "http://" + (host ? *host + ".local" : std::string("localhost")) + ":" + std::to_string(*port);
}

std::optional<std::string> AppModelPort::previewURL(const TranscodeSnapshot&) const {
    return std::nullopt;
}

void AppModelPort::startServer() {
    spawn(main_, model_.startServer());
}

void AppModelPort::play(const std::string&) {
    notYet("Play");
}

void AppModelPort::selectTV(const AppleTV&) {
    notYet("Choosing an Apple TV");
}

void AppModelPort::forgetTVPairing(const AppleTV& tv) {
    if (hooks_.forgetTVPairing) {
        hooks_.forgetTVPairing(tv);
    } else {
        notYet("Forgetting a pairing");
    }
}

void AppModelPort::checkTools() {
    spawn(main_, model_.checkTools());
}

void AppModelPort::updateTranscoderEnvironment() {
    spawn(main_, model_.updateTranscoderEnvironment());
}

void AppModelPort::clearCache() {
    notYet("Clearing the cache");
}

void AppModelPort::stopTranscode(const std::string&) {
    notYet("Stopping a transcode");
}

void LibraryModelPort::addSharedFolders(const std::vector<std::string>& folders) {
    std::vector<std::filesystem::path> paths(folders.begin(), folders.end());
    library_.addSharedFolders(paths);
}

void SendControllerPort::skipBy(double seconds) {
    spawn(main_, sender_->skipBy(seconds));
}

void SendControllerPort::seekTo(double seconds) {
    spawn(main_, sender_->seekTo(seconds));
}

void SendControllerPort::togglePause() {
    spawn(main_, sender_->togglePause());
}

void SendControllerPort::stopPlayback() {
    spawn(main_, sender_->stopPlayback());
}

void LocationsModelPort::trustShownPrompt(const AppleTV& tv) {
    spawn(main_, model_->trustShownPrompt(tv));
}

void LocationsModelPort::refreshLocations(const AppleTV& tv) {
    spawn(main_, model_->refreshLocations(tv));
}

void LocationsModelPort::submitLocation(const AppleTV& tv, bool test, const std::optional<std::string>& trust) {
    spawn(main_, model_->submitLocation(tv, test, trust));
}

void LocationsModelPort::loadDeviceKey(const AppleTV& tv) {
    spawn(main_, model_->loadDeviceKey(tv));
}

void LocationsModelPort::submitStream(const AppleTV& tv, bool test) {
    spawn(main_, model_->submitStream(tv, test));
}

void LocationsModelPort::saveSubtitlesAccount(const OpenSubtitlesRequest& request, const AppleTV& tv) {
    spawn(main_, model_->saveSubtitlesAccount(request, tv));
}

}  // namespace velmora::ui
