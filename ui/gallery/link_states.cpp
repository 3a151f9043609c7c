// The "Play a Link" window's pictures.

#include "ui/gallery/gallery_states.h"

namespace velmora::ui {
namespace {

// The same single TV stands behind each picture here, so they differ only in the link.
void oneTV(FakeWorld& world) {
    world.model.tvs.discovered_ = {{.name = "Living Room", .host = "192.168.1.30", .port = 8080, .velmoraSeen = true}};
}

const GalleryRegistration empty({
    .name = "link-empty",
    .window = "link",
    .setup = [](FakeWorld& world) { oneTV(world); },
});

const GalleryRegistration invalid({
    .name = "link-invalid",
    .window = "link",
    .setup =
        [](FakeWorld& world) {
            oneTV(world);
            // Plain words with no scheme, set on the link model before the window is made.
            world.link().setText("the show I missed");
        },
});

const GalleryRegistration valid({
    .name = "link-valid",
    .window = "link",
    .setup =
        [](FakeWorld& world) {
            oneTV(world);
            // The address comes by the clipboard instead of setText, with spaces before it and a
            // newline after it.
            world.desktop.clipboard.text_ = "  https://media.example.org/live/channel-4/master.m3u8\n";
        },
});

}  // namespace
}  // namespace velmora::ui
