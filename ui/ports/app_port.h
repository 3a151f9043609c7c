#pragma once

// What the screens read of the application model and ask of it. One object per
// program; everything on the main executor. Operations that the model runs
// asynchronously start their own task on the main executor and return at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/computer_name.h"
#include "base/observation.h"
#include "model/screen_values.h"
#include "model/send_controller.h"
#include "model/share_status.h"

namespace velmora::ui {

// Folder sharing as the Apple TVs see it.
using ShareStatus = velmora::ShareStatus;

class AppPort {
public:
    enum class Change {
        serverPort,
        serverError,
        clients,
        sessions,
        shareStatus,
        pendingFile,
        tools,
        toolsChecked,
        cacheBytes,
        selectedTV,
    };
    using Client = ClientTracker::Client;

    virtual ~AppPort() = default;
    virtual ObservationToken observe(std::function<void(Change)> callback) = 0;

    virtual std::optional<std::uint16_t> serverPort() const = 0;
    virtual std::optional<std::string> serverError() const = 0;
    // Newest first, those seen in the last 120 seconds.
    virtual std::vector<Client> clients() const = 0;
    // Most recently used first.
    virtual std::vector<TranscodeSnapshot> sessions() const = 0;
    virtual ShareStatus shareStatus() const = 0;
    virtual std::optional<std::string> pendingFile() const = 0;
    virtual std::optional<FFmpegTools> tools() const = 0;
    virtual bool toolsChecked() const = 0;
    virtual std::int64_t cacheBytes() const = 0;
    virtual HardwareSupport hardware() const = 0;
    virtual std::optional<AppleTV> selectedTV() const = 0;
    // This computer's local host name (without ".local"); none when the system gives none.
    virtual std::optional<std::string> localHostName() const = 0;
    // The name the Apple TVs list this computer under, as the announcement gives it.
    virtual std::string computerName() const { return recentComputerName().value_or("Computer"); }
    virtual std::optional<std::string> serverURL() const = 0;
    virtual std::optional<std::string> ipURL() const = 0;
    virtual std::optional<std::string> previewURL(const TranscodeSnapshot& session) const = 0;
    // "0.1 (31)"; "?" for a part the build does not know.
    virtual std::string appVersionString() const = 0;

    virtual void startServer() = 0;
    // A file path or a link's text; picks the Apple TV or keeps it pending.
    virtual void play(const std::string& source) = 0;
    virtual void selectTV(const AppleTV& tv) = 0;
    virtual void dismissPendingFile() = 0;
    virtual void forgetTVPairing(const AppleTV& tv) = 0;
    virtual void checkTools() = 0;
    virtual void updateTranscoderEnvironment() = 0;
    virtual void refreshShares() = 0;
    virtual void clearCache() = 0;
    virtual void stopTranscode(const std::string& sessionID) = 0;
    // Play links, file URLs and absolute paths handed to the program, in order.
    virtual void openURLs(const std::vector<std::string>& texts) = 0;

    // The path of the JPEG thumbnail of a file (a path or a file URL), handed to `done` later
    // on the main executor; none for a link, without ffmpeg, or when no frame could be made.
    using ThumbnailDone = std::function<void(std::optional<std::string>)>;
    virtual void thumbnail(const std::string& source, ThumbnailDone done) {
        (void)source;
        (void)done;
    }
};

}  // namespace velmora::ui
