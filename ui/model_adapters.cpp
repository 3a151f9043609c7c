/*
 * Holds the port methods that do more than forward a call: they start the model's coroutines,
 * translate change events or convert arguments. A command hands its coroutine to spawn and does
 * not wait for it to finish. The outcome comes back through the observe callbacks or, for a
 * thumbnail, through its own callback. An exception that leaves an operation is logged here and
 * does not reach the screen that asked.
 */
#include "ui/model_adapters.h"

#include <boost/asio/co_spawn.hpp>

#include <exception>

#include "base/log.h"

namespace velmora::ui {

namespace {

// Starts a model operation on the main executor; it reports its outcome through the model.
void spawn(const asio::any_io_executor& main, asio::awaitable<void> operation) {
    // An awaitable does nothing until it is spawned, so a model coroutine that is called but not
    // passed here would never run. The completion handler receives a null exception_ptr when the
    // operation ended normally.
    asio::co_spawn(main, std::move(operation), [](std::exception_ptr failure) {
        if (!failure) return;
        // Rethrowing is the way to get at the message, as an exception_ptr can't be inspected
        // directly.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            serverLog().error("A screen's operation failed: %{public}s", error.what());
        }
    });
}

// Hands the thumbnail to the screen that asked, on the main executor.
asio::awaitable<void> deliverThumbnail(AppModel& model, std::string source, AppPort::ThumbnailDone done) {
    std::optional<std::filesystem::path> picture = co_await model.thumbnail(std::move(source));
    // Without a picture the screen still gets its answer, as nullopt, and can stop waiting.
    done(picture ? std::optional<std::string>(picture->string()) : std::nullopt);
}

}  // namespace

AppModelPort::AppModelPort(asio::any_io_executor main, AppModel& model, Hooks hooks)
    : main_(std::move(main)), model_(model), hooks_(std::move(hooks)) {}

ObservationToken AppModelPort::observe(std::function<void(Change)> callback) {
    // The callback is copied into two closures, one for each source, so it may be called from
    // either. The switch has no default, which lets the compiler warn about a case of
    // AppModel::Change that isn't mapped.
    auto fromModel = std::make_shared<ObservationToken>(model_.observe([callback](AppModel::Change change) {
        switch (change) {
            case AppModel::Change::serverPort: callback(Change::serverPort); break;
            case AppModel::Change::serverError: callback(Change::serverError); break;
            case AppModel::Change::tools: callback(Change::tools); break;
            case AppModel::Change::toolsChecked: callback(Change::toolsChecked); break;
            case AppModel::Change::cacheBytes: callback(Change::cacheBytes); break;
            case AppModel::Change::sessions: callback(Change::sessions); break;
            case AppModel::Change::clients: callback(Change::clients); break;
            case AppModel::Change::shareStatus: callback(Change::shareStatus); break;
            case AppModel::Change::pendingFile: callback(Change::pendingFile); break;
        }
    }));
    // The chosen TV is kept as a setting.
    auto fromSettings = std::make_shared<ObservationToken>(model_.settings().observe([callback](SettingsStore::Change change) {
        // Other settings are dropped here; SettingsStorePort reports those.
        if (change == SettingsStore::Change::selectedTVID) callback(Change::selectedTV);
    }));
    // The caller gets one token that ends both subscriptions. The shared pointers let this closure
    // be copied even if a token itself can't be.
    return ObservationToken([fromModel, fromSettings] {
        fromModel->reset();
        fromSettings->reset();
    });
}

void AppModelPort::startServer() {
    spawn(main_, model_.startServer());
}

void AppModelPort::thumbnail(const std::string& source, ThumbnailDone done) {
    // deliverThumbnail takes the source and the callback by value, because the coroutine goes on
    // after this call has returned. A reference parameter would then point at the caller's string,
    // which may be gone.
    spawn(main_, deliverThumbnail(model_, source, std::move(done)));
}

void AppModelPort::forgetTVPairing(const AppleTV& tv) {
    spawn(main_, model_.forgetTVPairing(tv));
}

void AppModelPort::checkTools() {
    spawn(main_, model_.checkTools());
}

void AppModelPort::updateTranscoderEnvironment() {
    spawn(main_, model_.updateTranscoderEnvironment());
}

void AppModelPort::clearCache() {
    spawn(main_, model_.clearCache());
}

void AppModelPort::stopTranscode(const std::string& sessionID) {
    spawn(main_, model_.stopTranscode(sessionID));
}

ObservationToken UpdatesModelPort::observe(std::function<void(Change)> callback) {
    // There is a single source here, so the callback can be moved in; AppModelPort::observe has to
    // copy it twice.
    return updates_.observe([callback = std::move(callback)](Updates::Change change) {
        switch (change) {
            case Updates::Change::canCheck: callback(Change::canCheck); break;
            case Updates::Change::lastCheck: callback(Change::lastCheck); break;
            case Updates::Change::waiting: callback(Change::waiting); break;
            case Updates::Change::ready: callback(Change::ready); break;
            case Updates::Change::checksAutomatically: callback(Change::checksAutomatically); break;
            case Updates::Change::installsAutomatically: callback(Change::installsAutomatically); break;
            // Shown in the updates log, not on a screen.
            case Updates::Change::refusal: break;
        }
    });
}

void UpdatesModelPort::checkForUpdates() {
    // Starts the check whatever canCheck() says, so the caller tests that first, as MainViewModel
    // does.
    spawn(main_, updates_.checkForUpdates());
}

void LibraryModelPort::addSharedFolders(const std::vector<std::string>& folders) {
    // The port speaks in strings and the library in filesystem paths. The order is kept, and an
    // empty list is passed on as an empty list.
    std::vector<std::filesystem::path> paths(folders.begin(), folders.end());
    library_.addSharedFolders(paths);
}

void SendControllerPort::skipBy(double seconds) {
    // Nothing is returned to the screen: it sees the effect when the sender reports a change and
    // it reads the state again.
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
    // The test flag and the trust value go through unchanged; this layer decides nothing from
    // them.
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
