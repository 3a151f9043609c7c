// The main window's pictures.

#include "ui/gallery/gallery_states.h"

namespace velmora::ui {
namespace {

// Only the address and the agent vary between clients; the path is fixed and the last-seen time is
// value-initialized.
ClientTracker::Client client(const std::string& address, const std::string& agent) {
    return {.address = address, .userAgent = agent, .lastPath = "/", .lastSeen = {}};
}

const GalleryRegistration online({
    .name = "main-online",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            world.model.app.serverPort_ = 8790;
            world.model.app.localHostName_ = "studio";
            world.model.app.clients_ = {client("192.168.1.30", "AppleTV11,1/16.0"),
                                        client("192.168.1.31", "AppleTV6,2/17.1")};
            // Only the phase says playing; current_ and status_ are not set here, unlike in the
            // tray panel's playing state.
            world.model.sender.phase_ = SendController::Phase::playing();
            TranscodeSnapshot encoding;
            encoding.state = TranscodeSnapshot::State::encoding;
            // Two copies of one snapshot make two encoding sessions.
            world.model.app.sessions_ = {encoding, encoding};
        },
    .settingsTab = 0,
});

const GalleryRegistration error({
    .name = "main-error",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            world.model.app.serverError_ = "Ports 8790\u20138799 are all in use. Quit what uses them, or choose "
                                           "another port in Settings.";
            world.defaults.set("section", "folders");
        },
    .settingsTab = 0,
});

}  // namespace
}  // namespace velmora::ui
