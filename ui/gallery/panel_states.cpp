// The tray panel's pictures.

#include <boost/uuid/string_generator.hpp>

#include "ui/gallery/gallery_states.h"

namespace velmora::ui {
namespace {

// Only this TV has velmoraSeen set; the bedroom keeps the default, so a panel listing both has one
// of each.
const AppleTV livingRoom{.name = "Living Room", .host = "192.168.1.30", .port = 8080, .velmoraSeen = true};
const AppleTV bedroom{.name = "Bedroom", .host = "192.168.1.31", .port = 8080};

// The common base of the playing and the transcoding states: a server port and two shared folders.
void serving(FakeWorld& world) {
    world.model.app.serverPort_ = 8790;
    // The ids are fixed, so they are the same in each run. The generator throws on text that is
    // not a UUID, so an edited id must keep its form.
    world.model.library.shares_ = {
        {.id = boost::uuids::string_generator()("8F0C9E58-8B0E-4B4E-9A57-0E8F5B3C7D11"), .name = "Movies",
         .path = "/home/ann/Movies"},
        {.id = boost::uuids::string_generator()("1B2C3D4E-8B0E-4B4E-9A57-0E8F5B3C7D12"), .name = "Shows",
         .path = "/home/ann/Shows"}};
}

const GalleryRegistration playing({
    .name = "panel-playing",
    .window = "panel",
    .setup =
        [](FakeWorld& world) {
            serving(world);
            world.model.tvs.discovered_ = {livingRoom, bedroom};
            world.model.app.selectedTV_ = livingRoom;
            // The TV here is the selected one, and the address uses port 8790, the one serving()
            // sets. Change these together.
            world.model.sender.current_ = SendController::Current{
                .source = SendSource::file("/home/ann/Movies/The Long Voyage Home (1940).mkv"),
                .title = "The Long Voyage Home (1940)",
                .tv = livingRoom,
                .route = {},
                .address = "http://192.168.1.20:8790/hls/1/index.m3u8"};
            // In seconds: 2460 of 6300 is 41 minutes into 1 hour 45, a bar about 39% full.
            world.model.sender.status_ = TVStatus{.playing = true, .position = 2460, .duration = 6300};
        },
});

const GalleryRegistration noTV({
    .name = "panel-no-tv",
    .window = "panel",
    .setup = [](FakeWorld& world) { world.model.app.serverPort_ = 8790; },
});

const GalleryRegistration updateAndTranscodes({
    .name = "panel-update-transcodes",
    .window = "panel",
    .setup =
        [](FakeWorld& world) {
            serving(world);
            world.model.tvs.discovered_ = {livingRoom, bedroom};
            // Two different versions are set at once, one ready and one waiting, so both values
            // are present in the same picture.
            world.model.updates.ready_ = "1.5";
            world.model.updates.waiting_ = "1.6";
            TranscodeSnapshot session;
            session.state = TranscodeSnapshot::State::encoding;
            // Three copies of one snapshot, so three sessions are encoding.
            world.model.app.sessions_ = {session, session, session};
        },
});

}  // namespace
}  // namespace velmora::ui
