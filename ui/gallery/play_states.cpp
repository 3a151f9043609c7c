// The play screen's pictures and its two sheets.

#include "ui/gallery/gallery_states.h"

namespace velmora::ui {
namespace {

using Problem = TVBrowser::Problem;

// Stands for the chosen TV throughout this file: the setups that select a TV select this one, and
// prompt() asks on its behalf. It alone has velmoraSeen set.
const AppleTV livingRoom{.name = "Living Room", .host = "192.168.1.41", .port = 8080, .velmoraSeen = true};
const AppleTV bedroom{.name = "Bedroom", .host = "192.168.1.42", .port = 8080};
// Carries addedByHand, so someTVs() puts it in the manual list and not among the discovered TVs.
const AppleTV attic{.name = "Attic", .host = "192.168.1.20", .port = 8080, .addedByHand = true};

// Assigns both lists outright instead of appending, so whatever the world held before is gone. A
// setup calls it first and then adds its own state.
void someTVs(FakeWorld& world) {
    world.model.tvs.discovered_ = {livingRoom, bedroom};
    world.model.tvs.manual_ = {attic};
}

void recents(FakeWorld& world) {
    // A fixed instant, 771,692,800, instead of the clock, so the picture doesn't depend on the day
    // it is made. The entries below lie 600, 10,800, 86,400 and 432,000 before it, newest first.
    const double now = 1'750'000'000 - 978'307'200;
    world.model.sender.recents_ = {
        {"/home/ann/Films/Night Train.mkv", now - 600},
        {"https://media.example.org/live/master.m3u8", now - 3 * 3600},
        {"/home/ann/Films/Holiday 2024.mp4", now - 86400},
        {"/home/ann/Films/Concert.mkv", now - 5 * 86400},
    };
}

// The error is left empty here; a setup that wants one fills it in on the returned value before
// storing it.
TVPrompt prompt(TVPrompt::Kind kind, bool waiting) {
    return {.tv = livingRoom, .kind = kind, .error = std::nullopt, .waiting = waiting};
}

// A registration is a namespace-scope object, so its constructor runs during static initialization
// and nothing in this file has to call it. The setup only raises the browsing flag and adds no
// TVs.
const GalleryRegistration searching({
    .name = "play-searching",
    .window = "main",
    .setup = [](FakeWorld& world) { world.model.tvs.isBrowsing_ = true; },
    .settingsTab = 0,
});

// Both searches failed with the DNS-SD error `code`.
void bothBrowsesFail(FakeWorld& world, std::int32_t code) {
    const Problem failed{Problem::Type::failed, code};
    // The overall problem and the entries per kind are separate fields, and writing one doesn't
    // fill the other. Both have to be set for a failure of the whole search.
    world.model.tvs.discoveryProblem_ = failed;
    world.model.tvs.problems_ = {{TVBrowser::Kind::airplay, failed}, {TVBrowser::Kind::velmora, failed}};
}

const GalleryRegistration discoveryFailed({
    .name = "play-discovery-failed",
    .window = "main",
    .setup = [](FakeWorld& world) { bothBrowsesFail(world, -65537); },
    .settingsTab = 0,
});

// No avahi-daemon to ask.
const GalleryRegistration discoveryNoDaemon({
    .name = "play-discovery-no-daemon",
    .window = "main",
    .setup = [](FakeWorld& world) { bothBrowsesFail(world, -65555); },
    .settingsTab = 0,
});

// A partial failure: TVs are listed while one kind of search has a problem. discoveryProblem_ is
// left alone, unlike in bothBrowsesFail().
const GalleryRegistration cardsPending({
    .name = "play-cards-pending",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            someTVs(world);
            world.model.tvs.problems_ = {{TVBrowser::Kind::velmora, Problem{Problem::Type::failed, -65563}}};
            // No selectedTV_ is set beside it, so the file is pending with no TV chosen by this
            // setup.
            world.model.app.pendingFile_ = "/home/ann/Films/Concert.mkv";
        },
    .settingsTab = 0,
});

const GalleryRegistration preparing({
    .name = "play-preparing",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            someTVs(world);
            world.model.app.selectedTV_ = livingRoom;
            world.model.sender.phase_ = SendController::Phase::preparing("Getting Concert ready\u2026");
            recents(world);
        },
    .settingsTab = 0,
});

const GalleryRegistration errorBanner({
    .name = "play-error-banner",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            someTVs(world);
            world.model.app.selectedTV_ = livingRoom;
            // The phase carries the whole message. The line break parts the short statement from
            // the longer explanation.
            world.model.sender.phase_ = SendController::Phase::failed(
                "Living Room didn't start the video.\nThe Apple TV answered: the address can't be reached from "
                "its network. Check that this computer and the TV are on the same network.");
        },
    .settingsTab = 0,
});

const GalleryRegistration nowPlaying({
    .name = "play-now-playing-transcode",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            someTVs(world);
            world.model.app.selectedTV_ = livingRoom;
            world.model.sender.phase_ = SendController::Phase::playing();
            // The route's "a1b2" is also the folder in the address, so change the two together.
            // The source is the same path that heads recents().
            world.model.sender.current_ = SendController::Current{
                .source = SendSource::file("/home/ann/Films/Night Train.mkv"),
                .title = "Night Train",
                .tv = livingRoom,
                .route = SendRoute::transcode("HEVC · 3840×2160 · HDR10", "H.264", "a1b2"),
                .address = "http://192.168.1.20:8790/hls/a1b2/master.m3u8",
            };
            // Title and URL are empty in the status, so the title in this setup comes from
            // current_ alone. The position is about 29 percent of the duration: 1834 / 6312.
            world.model.sender.status_ =
                TVStatus{.playing = true, .title = std::nullopt, .url = std::nullopt, .position = 1834, .duration = 6312};
            recents(world);
        },
    .settingsTab = 0,
});

// Differs from the preparing and playing pictures in that the sender's phase isn't touched.
const GalleryRegistration recentsState({
    .name = "play-recents",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            someTVs(world);
            world.model.app.selectedTV_ = livingRoom;
            recents(world);
        },
    .settingsTab = 0,
});

const GalleryRegistration addTV({
    .name = "add-tv-sheet",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            someTVs(world);
            // Goes through world.play(), where the other setups here write model fields directly.
            world.play().setAddingTV(true);
        },
    .settingsTab = 0,
});

const GalleryRegistration pairFirstWaiting({
    .name = "pin-pair-first-waiting",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            someTVs(world);
            // No PIN is required and waiting is true: the prompt is shown while something is under
            // way, not while it asks for input.
            world.model.senderAccess.prompt_ =
                prompt(TVPrompt::Kind::pair({.reason = TVPairingNeed::Reason::first, .pinRequired = false}), true);
        },
    .settingsTab = 0,
});

const GalleryRegistration newIdentity({
    .name = "pin-new-identity",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            someTVs(world);
            // Kept in a local first, because prompt() returns no error and the message must be in
            // place before the prompt is stored.
            auto shown =
                prompt(TVPrompt::Kind::pair({.reason = TVPairingNeed::Reason::newIdentity, .pinRequired = true}), false);
            shown.error = "That isn't the PIN. It's on the Apple TV, in Velmora under Remote.";
            world.model.senderAccess.prompt_ = shown;
        },
    .settingsTab = 0,
});

const GalleryRegistration webPIN({
    .name = "pin-webpin",
    .window = "main",
    .setup = [](FakeWorld& world) {
        someTVs(world);
        // Unlike the pairing kinds, this one takes no reason and no pinRequired flag.
        world.model.senderAccess.prompt_ = prompt(TVPrompt::Kind::webPIN(), false);
    },
    .settingsTab = 0,
});

}  // namespace
}  // namespace velmora::ui
