// The Locations screen's pictures and its sheets'.

#include "ui/gallery/gallery_states.h"

namespace velmora::ui {
namespace {

using Phase = LocationsModel::Phase;
using TrustPrompt = LocationsModel::TrustPrompt;

// Used both as a discovered TV and as the selected one, so that the two entries hold equal values.
const AppleTV livingRoom{.name = "Living Room", .host = "192.168.1.30", .port = 8080};

// The Locations section with two TVs known and the living room's chosen.
void onLocations(FakeWorld& world, bool chosen = true) {
    // The section is stored in the defaults before the main window exists, because writeState runs
    // the setup first.
    world.defaults.set("section", "locations");
    world.model.tvs.discovered_ = {livingRoom, {.name = "Bedroom", .host = "192.168.1.31", .port = 8080}};
    if (chosen) world.model.app.selectedTV_ = livingRoom;
}

// Assigns whole lists and touches only the locations model, while onLocations sets the defaults,
// the TVs and the selection, so the two can be called in either order.
void withLists(FakeWorld& world) {
    auto& locations = world.model.locations;
    // The rows differ on purpose in what they carry: only the first is fromCompanion, addresses
    // come as host and path or as a full URL, and the last has no user name. The kind is text
    // here, not a SourceKind as in the drafts, so a row can name a kind like gopher.
    locations.servers_ = {
        {.id = "1",
         .name = "Family NAS",
         .kind = "smb",
         .address = "nas.local/Movies",
         .username = "anna",
         .fromCompanion = true},
        {.id = "2", .name = "Jellyfin", .kind = "jellyfin", .address = "http://media.local:8096", .username = "anna"},
        {.id = "3",
         .name = "Archive",
         .kind = "sftp",
         .address = "archive.example.net/srv/video",
         .username = "backup"},
        {.id = "4",
         .name = "Old player",
         .kind = "gopher",
         .address = "gopher://retro.local",
         .username = std::nullopt},
    };
    // The first stream leaves user name and detail at their defaults and the second fills both, so
    // one picture shows both forms of row.
    locations.streams_ = {
        {.id = "s1", .name = "News 24", .kind = "master", .address = "https://tv.example.com/news/master.m3u8"},
        {.id = "s2",
         .name = "Home TV",
         .kind = "tvheadend",
         .address = "http://tvheadend.local:9981",
         .username = "tv",
         .detail = "42 channels"},
    };
    // A user name is known while both API key flags are set; the opensubtitles-api-key state
    // builds on this.
    locations.subtitles_ = OpenSubtitlesState{.username = "anna_k", .needsAPIKey = true, .asksForAPIKey = true};
    // Names the first server above; change both together.
    locations.lastAdded_ = "Added Family NAS.";
}

// Registrations run before main in the order written here, which is also the order of this file's
// pictures. Each only stores its setup, which runs later, once per palette.
const GalleryRegistration noTV({
    .name = "locations-no-tv",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            world.defaults.set("section", "locations");
            // Skips onLocations, since that would add two TVs and choose one; here the search is
            // on and this setup adds no TV.
            world.model.tvs.isBrowsing_ = true;
        },
    .settingsTab = 0,
});

const GalleryRegistration loading({
    .name = "locations-loading",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            // withLists is left out, so the loading flag is the only thing this state sets on the
            // locations model.
            world.model.locations.isLoading_ = true;
        },
    .settingsTab = 0,
});

const GalleryRegistration loaded({
    .name = "locations-loaded",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            withLists(world);
        },
    .settingsTab = 0,
});

const GalleryRegistration listError({
    .name = "locations-list-error",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            // Set directly as finished text: no connection is tried, and the lists are left
            // unfilled.
            world.model.locations.listError_ = "Can't reach the Apple TV: Connection refused";
        },
    .settingsTab = 0,
});

const GalleryRegistration empty({
    .name = "locations-empty",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            // A default OpenSubtitlesState is assigned here, while the servers, the streams, the
            // loading flag and the error are left alone. That separates this state from the
            // loading and error ones.
            world.model.locations.subtitles_ = OpenSubtitlesState{};
        },
    .settingsTab = 0,
});

// The add sheet over filled lists. Its draft is the list's first server taken apart: host
// nas.local and path Movies make the row's address nas.local/Movies.
const GalleryRegistration addSMB({
    .name = "add-location-smb",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            withLists(world);
            auto& locations = world.model.locations;
            locations.isAdding_ = true;
            locations.draft_ = {.kind = SourceKind::smb,
                                .name = "Family NAS",
                                .address = "nas.local",
                                .path = "Movies",
                                .username = "anna",
                                .password = "secret"};
            // The phase carries its own message, so the counts in it are fixed text and don't come
            // from the lists.
            locations.phase_ = Phase::tested("Connected. 3 shares, 1,204 videos.");
        },
    .settingsTab = 0,
});

const GalleryRegistration addSFTPKey({
    .name = "add-location-sftp-key",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            auto& locations = world.model.locations;
            locations.isAdding_ = true;
            // Signs in with the device key, so no password is set. The port is text, as typed into
            // a field, not a number as in AppleTV.
            locations.draft_ = {.kind = SourceKind::sftp,
                                .address = "archive.example.net",
                                .path = "/srv/video",
                                .port = "2222",
                                .username = "backup",
                                .deviceKey = true};
            // Fixed text keeps the picture the same from one run to the next.
            locations.deviceKeyLine_ =
                "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOr6bJc1tXQm0v3Y2kq8Jf5p7w9sR0dL4hN2uV6eT1aB "
                "velmora@living-room";
        },
    .settingsTab = 0,
});

const GalleryRegistration addS3({
    .name = "add-location-s3",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            auto& locations = world.model.locations;
            locations.isAdding_ = true;
            // The path holds the bucket and the folder in it: in films/Movies the bucket is films,
            // the name the failure below reports. The region also has to agree between the
            // address, its own field and that message.
            locations.draft_ = {.kind = SourceKind::s3,
                                .address = "s3.eu-central-003.example.com",
                                .path = "films/Movies",
                                .username = "0035a1b2c3d4e5f",
                                .password = "K003secret",
                                .region = "eu-central-003",
                                .pathStyle = true};
            locations.phase_ = Phase::failed("The bucket films does not exist in eu-central-003.");
        },
    .settingsTab = 0,
});

const GalleryRegistration trustCertificate({
    .name = "add-location-trust-certificate",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            auto& locations = world.model.locations;
            locations.isAdding_ = true;
            // For WebDAV the address is the whole URL, with scheme and path in one field, where
            // the SFTP and S3 drafts above give host and path apart.
            locations.draft_ = {.kind = SourceKind::webdav,
                                .address = "https://dav.local/video",
                                .username = "anna",
                                .password = "secret"};
            // Filled by position: kind, fingerprint, message. The last two are both text, so
            // swapping them would still compile. The adjacent literals join into one fingerprint,
            // so each piece but the last must end with its colon.
            locations.trust_ = TrustPrompt{TrustPrompt::Kind::certificate,
                                           "3F:A2:91:0C:7E:55:D8:14:B6:2A:C9:70:0E:4F:88:B1:27:6D:93:E5:1A:C0:5B:8F:"
                                           "44:E2:19:7A:3C:D6:02:BB",
                                           "dav.local shows a certificate that no authority vouches for."};
        },
    .settingsTab = 0,
});

const GalleryRegistration trustNoFingerprint({
    .name = "add-location-trust-no-fingerprint",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            auto& locations = world.model.locations;
            locations.isAdding_ = true;
            locations.draft_ = {
                .kind = SourceKind::sftp, .address = "archive.example.net", .username = "backup", .password = "secret"};
            // The kind follows the draft: SFTP asks about a host key, where the WebDAV state asks
            // about a certificate. The phase is left alone in both, since the question is held in
            // trust_.
            locations.trust_ = TrustPrompt{TrustPrompt::Kind::hostKey, "",
                                           "archive.example.net has a host key the Apple "
                                           "TV hasn't seen before."};
        },
    .settingsTab = 0,
});

const GalleryRegistration tvheadendSignIn({
    .name = "add-stream-tvheadend-signin",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            auto& locations = world.model.locations;
            // The stream sheet has its own flag, draft and phase, apart from isAdding_, draft_ and
            // phase_, so setting those would not fill this sheet.
            locations.isAddingStream_ = true;
            // Designated initializers must follow the order of declaration, and this draft has
            // address before name, the reverse of the location draft.
            locations.streamDraft_ = {.tvheadend = true,
                                      .address = "http://tvheadend.local:9981",
                                      .name = "Home TV",
                                      .signIn = true,
                                      .username = "tv",
                                      .password = "secret"};
            locations.streamPhase_ = Phase::failed("Tvheadend refused the user tv.");
        },
    .settingsTab = 0,
});

const GalleryRegistration subtitlesKey({
    .name = "opensubtitles-api-key",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            // Needed for more than the rows behind the sheet: it also sets the subtitles state
            // whose flags say that an API key is wanted.
            withLists(world);
            auto& locations = world.model.locations;
            locations.isEditingSubtitles_ = true;
            locations.subtitlesDraft_ = {.username = "anna_k", .password = "", .apiKey = ""};
        },
    .settingsTab = 0,
});

const GalleryRegistration subtitlesFailed({
    .name = "opensubtitles-failed",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            onLocations(world);
            auto& locations = world.model.locations;
            // Starts from a default state instead of the one in withLists, so the API key flags
            // set there don't apply to this picture.
            locations.subtitles_ = OpenSubtitlesState{};
            locations.isEditingSubtitles_ = true;
            locations.subtitlesDraft_ = {.username = "anna_k", .password = "wrong", .apiKey = ""};
            // The subtitles sheet reports through a phase of its own, so this failure doesn't
            // touch phase_ or streamPhase_.
            locations.subtitlesPhase_ = Phase::failed("OpenSubtitles refused the user name or password.");
        },
    .settingsTab = 0,
});

}  // namespace
}  // namespace velmora::ui
