#pragma once

// Every service of the program, made in start order over the contexts of
// app/executors; construction only. Each constructor reads its own state file
// or settings where it is made.

#include <memory>

#include "app/executors.h"
#include "base/http_fetch.h"
#include "base/user_defaults.h"
#include "media/probe_cache.h"
#include "model/app_model.h"
#include "model/library_model.h"
#include "model/settings_store.h"
#include "server/client_tracker.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "transcode/hardware_support.h"
#include "transcode/thumbnailer.h"
#include "transcode/transcode_manager.h"
#include "tv/dns_sd_advertiser.h"

namespace velmora {

class Services {
public:
    explicit Services(Executors& executors);
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // What the model drives of them.
    AppModel::Services forModel();

    FileUserDefaults defaults;
    SettingsStore settings;
    HardwareSupport hardware;
    ClientTracker clientTracker;
    Thumbnailer thumbnailer;
    CompanionServer server;
    DnsSdAdvertiser advertiser;
    ProbeCache probes;
    ShareRegistry shareRegistry;
    SentFiles sentFiles;
    // The one client of every blocking HTTP call: DASH fetches and remote-control calls.
    std::shared_ptr<HttpClient> http;
    DASHSessions streams;
    TranscodeManager transcoder;
    LibraryModel library;

private:
    asio::any_io_executor listingWorkers_;
};

}  // namespace velmora
