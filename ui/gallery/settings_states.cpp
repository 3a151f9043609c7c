// The settings window's pictures.

#include "ui/gallery/gallery_states.h"

namespace velmora::ui {
namespace {

const GalleryRegistration busyPort({
    .name = "settings-general-busy-port",
    .window = "settings",
    .setup =
        [](FakeWorld& world) {
            // The port in the settings and the port of the server differ on purpose, 8790 against
            // 8791; the picture is about that difference.
            world.model.settings.port_ = 8790;
            world.model.app.serverPort_ = 8791;
            // Counted back from the world's own time, so the last check is 26 hours old whenever
            // the picture is made.
            world.model.updates.lastCheck_ = world.now - std::chrono::hours(26);
        },
    .settingsTab = 0,
});

const GalleryRegistration toolsNotFound({
    .name = "settings-transcoding-not-found",
    .window = "settings",
    .setup =
        [](FakeWorld& world) {
            // Empties the tools although a folder is set below: a folder was named, yet no tools
            // are there.
            world.model.app.tools_.reset();
            world.model.app.cacheBytes_ = 3'450'000'000;
            world.model.settings.ffmpegFolder_ = "/opt/ffmpeg/bin";
        },
    .settingsTab = 1,
});

// The setup writes nothing, so the tab shows the TV lists just as the world starts out.
const GalleryRegistration appleTVsEmpty({
    .name = "settings-apple-tvs-empty",
    .window = "settings",
    .setup = [](FakeWorld&) {},
    .settingsTab = 2,
});

const GalleryRegistration appleTVsListed({
    .name = "settings-apple-tvs",
    .window = "settings",
    .setup =
        [](FakeWorld& world) {
            world.model.tvs.discovered_ = {{.name = "Living Room", .host = "192.168.1.30", .port = 8080},
                                           {.name = "Bedroom", .host = "192.168.1.31", .port = 8080}};
            // A host name instead of an IP address, so the list holds both forms.
            world.model.tvs.manual_ = {{.name = "Den", .host = "den.local", .port = 8080, .addedByHand = true}};
        },
    .settingsTab = 2,
});

}  // namespace
}  // namespace velmora::ui
