// The Shared Folders and Transcoding screens' pictures.

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <initializer_list>

#include "ui/gallery/gallery_states.h"

namespace velmora::ui {
namespace {

// The id must be a well-formed UUID, as string_generator throws on anything else. Fixed ids let a
// scan be stored under the same key as its share.
Share share(const std::string& id, const std::string& name, const std::string& path) {
    return {.id = boost::uuids::string_generator()(id), .name = name, .path = path};
}

// Makes one scanned file of the Films folder. The defaults describe a 4K HEVC video, so callers
// name a codec and size only where the picture needs others.
LibraryModel::Item video(const std::string& folder, const std::string& name, std::optional<Verdict> verdict,
                         const std::string& codec = "hevc", int width = 3840, int height = 2160) {
    // The slash comes with the folder, so an empty one leaves no double slash: "Kurosawa" and
    // "Ikiru.avi" end in Films/Kurosawa/Ikiru.avi, while "" and "Stalker.mkv" end in
    // Films/Stalker.mkv.
    LibraryModel::Item item{.file = "/home/ana/Films/" + (folder.empty() ? "" : folder + "/") + name, .folder = folder};
    // Without a verdict the outcome stays unset, which is how a file that has not been probed yet
    // looks. An unreadable verdict still gets an outcome, with the same media info as the others.
    if (verdict) {
        MediaInfo info;
        info.video = MediaInfo::Video{.codec = codec, .width = width, .height = height, .fps = 24};
        info.audio = {MediaInfo::Audio{.codec = "eac3", .channels = 6}};
        item.outcome = ProbeOutcome{.info = info, .verdict = *verdict, .trace = std::nullopt};
    }
    return item;
}

// The state the folder pictures have in common. They share the "main" window with the transcoding
// pictures, and the "section" default is what differs: engine() below writes "transcoding" there.
void serving(FakeWorld& world, ShareStatus status) {
    world.model.app.serverPort_ = 8790;
    world.model.app.shareStatus_ = std::move(status);
    world.defaults.set("section", "folders");
}

// Fills the library with one folder in each stage of a scan: finished, under way and not begun.
// The order of the shares matters, because other setups pick Films as index 0 and Shows as index
// 1.
void threeFolders(FakeWorld& world) {
    auto& library = world.model.library;
    const auto films = share("4c1f3a52-6f4e-4b7a-9a39-1d2b3c4d5e01", "Films", "/home/ana/Films");
    const auto shows = share("4c1f3a52-6f4e-4b7a-9a39-1d2b3c4d5e02", "Shows", "/media/archive/Television Shows");
    const auto family = share("4c1f3a52-6f4e-4b7a-9a39-1d2b3c4d5e03", "Family", "/home/ana/Videos/Family");
    library.shares_ = {films, shows, family};
    LibraryModel::Scan done{.finished = true};
    // One file at least for each kind of result: direct, transcode, unreadable and not probed. Two
    // lie at the top of the share and three in a subfolder, so both groupings appear.
    done.items = {
        video("", "La Haine (1995).mkv", Verdict::direct("HEVC plays as it is.")),
        video("", "Stalker.mkv", Verdict::transcode("VP9 \u2192 HEVC: decoded in software, encoded in software."),
              "vp9"),
        video("Kurosawa", "Ran (1985).mp4", Verdict::direct("H.264 plays as it is."), "h264", 1920, 1080),
        video("Kurosawa", "Ikiru.avi", Verdict::unreadable("ffprobe found no video stream.")),
        video("Kurosawa", "Rashomon.mkv", std::nullopt),
    };
    // Counted by hand from the list above; adding or removing a video means changing this number
    // too.
    done.total = done.done = 5;
    library.scans_[films.id] = done;
    // Partly done, 8 of 40, with no items listed yet.
    library.scans_[shows.id] = LibraryModel::Scan{.total = 40, .done = 8};
    library.scans_[family.id] = LibraryModel::Scan{};
}

// Leaves out threeFolders(), so the library keeps the state a new FakeWorld gives it.
const GalleryRegistration empty({
    .name = "folders-empty",
    .window = "main",
    .setup = [](FakeWorld& world) { serving(world, ShareStatus::noFolders()); },
});

const GalleryRegistration waiting({
    .name = "folders-waiting",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            serving(world, ShareStatus::waiting());
            // serving() and this call write different fields, so their order is free.
            threeFolders(world);
        },
});

const GalleryRegistration shared({
    .name = "folders-shared",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            // Two names here, where the other shared pictures have one, so the status text has to
            // deal with a list.
            serving(world, ShareStatus::shared({"Living Room", "Bedroom"}));
            threeFolders(world);
        },
});

const GalleryRegistration byHand({
    .name = "folders-byhand",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            serving(world, ShareStatus::byHand("Velmora on Living Room hasn't picked this computer up: the network may "
                                               "block its announcement. Add it by hand:"));
            threeFolders(world);
        },
});

// Shows, opened, on a drive that is not plugged in.
const GalleryRegistration missing({
    .name = "folders-missing",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            serving(world, ShareStatus::shared({"Living Room"}));
            threeFolders(world);
            // Index 1 is Shows, as threeFolders() orders them; at() throws if that list ever gets
            // shorter than two.
            const auto shows = world.model.library.shares_.at(1).id;
            // Replaces the whole scan, so the 8 of 40 from threeFolders() is gone and only the two
            // flags are set.
            world.model.library.scans_[shows] = LibraryModel::Scan{.finished = true, .missing = true};
            // folders() builds all the view models on this first call, which is why the fakes are
            // filled in before it. It is a toggle: a second call with the same id would close the
            // folder again.
            world.folders().toggleExpanded(QString::fromStdString(boost::uuids::to_string(shows)));
        },
});

// Films expanded, with 420 extras past its first videos.
void expandedFilms(FakeWorld& world) {
    serving(world, ShareStatus::shared({"Living Room"}));
    threeFolders(world);
    // A reference into the map, so the loop extends the stored scan and not a copy. It relies on
    // threeFolders() having put the Films entry there.
    auto& films = world.model.library.scans_[world.model.library.shares_[0].id];
    for (int i = 1; i <= 420; ++i) {
        films.items.push_back(video("Extras", "Extra " + std::to_string(i) + ".mp4",
                                    Verdict::direct("H.264 plays as it is."), "h264", 1280, 720));
    }
    // Replaces the hand-counted 5 with the real size, 5 + 420 = 425, so the scan still reads as
    // complete.
    films.total = films.done = static_cast<std::int64_t>(films.items.size());
    world.folders().toggleExpanded(QString::fromStdString(boost::uuids::to_string(world.model.library.shares_[0].id)));
}

const GalleryRegistration expanded({
    .name = "folders-expanded-list",
    .window = "main",
    .setup = expandedFilms,
});

// Tab into the videos, then the keys given.
void pressInVideos(QQuickWindow& window, std::initializer_list<Qt::Key> keys) {
    // If the list is not in the window, no key is sent and the picture is taken without focus.
    auto* rows = findItem(window.contentItem(), "videoRows");
    if (!rows) return;
    // The Tab reason makes Qt Quick Controls treat this as keyboard focus, which they draw
    // differently from focus gained by a click.
    rows->forceActiveFocus(Qt::TabFocusReason);
    for (const auto key : keys) {
        // sendEvent() delivers at once and does not take ownership, so an event on the stack is
        // fine. Each key is handled before the next is sent; only presses go out, no releases.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
    }
}

// The second row has the keyboard focus.
const GalleryRegistration focusedRow({
    .name = "folders-focused-row",
    .window = "main",
    .setup = expandedFilms,
    .shown = [](QQuickWindow& window) { pressInVideos(window, {Qt::Key_Down}); },
});

// The menu of the second row, opened by the Menu key.
const GalleryRegistration rowMenu({
    .name = "folders-row-menu",
    .window = "main",
    .setup = expandedFilms,
    .shown =
        [](QQuickWindow& window) {
            // The order counts: Down moves to the second row first, and Menu then acts on the row
            // that has the focus.
            pressInVideos(window, {Qt::Key_Down, Qt::Key_Menu});
        },
});

const GalleryRegistration devices({
    .name = "folders-devices",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            serving(world, ShareStatus::shared({"Living Room"}));
            world.model.library.shares_ = {share("4c1f3a52-6f4e-4b7a-9a39-1d2b3c4d5e01", "Films", "/home/ana/Films")};
            // Three kinds of client: a file being read, a folder listing and an IPv6 client with a
            // very long path. The paths are percent-encoded as in a request, so
            // "Ran%20%281985%29.mp4" stands for "Ran (1985).mp4".
            world.model.app.clients_ = {
                {.address = "192.168.1.30",
                 .userAgent = "Velmora/3 (Apple TV; tvOS 17.1)",
                 .lastPath = "/Films/Kurosawa/Ran%20%281985%29.mp4",
                 .lastSeen = {}},
                {.address = "192.168.1.44",
                 .userAgent = "Mozilla/5.0 (X11; Linux x86_64) Firefox/115.0",
                 .lastPath = "/Films/",
                 .lastSeen = {}},
                {.address = "fe80::1c2b:3a4d:5e6f:7a8b",
                 .userAgent = "VLC/3.0.18",
                 .lastPath = "/Films/A%20very%20long%20folder%20name%20that%20goes%20on/and%20on%20and%20on/"
                             "The%20Last%20Episode%20of%20the%20Season.mkv",
                 .lastSeen = {}},
            };
        },
});

// Only the source side and the size vary; the output codec is HEVC and the duration 5400 in each
// plan. audio and subtitles are track counts, must not be negative, and yield that many
// default-made tracks.
TranscodePlan plan(const std::string& source, bool tenBit, std::int64_t width, std::int64_t height, std::int64_t rate,
                   int audio, int subtitles) {
    TranscodePlan made;
    made.video.sourceCodec = source;
    made.video.codec = TranscodePlan::Video::Codec::hevc;
    made.video.tenBit = tenBit;
    made.video.width = width;
    made.video.height = height;
    made.video.bitRate = rate;
    made.duration = 5400;
    made.audio.resize(audio);
    made.subtitles.resize(subtitles);
    return made;
}

// A computer whose tools have been checked and found. The decoder list covers the vp9 and
// mpeg2video sources of the sessions below, but not their av1 and mpeg4 ones.
void engine(FakeWorld& world) {
    world.defaults.set("section", "transcoding");
    world.model.app.serverPort_ = 8790;
    world.model.app.toolsChecked_ = true;
    world.model.app.tools_ = FFmpegTools{.ffmpeg = "/usr/bin/ffmpeg",
                                         .ffprobe = "/usr/bin/ffprobe",
                                         .version = "5.1.4-0+deb12u1",
                                         .encoders = {"libx264", "libx265", "aac"}};
    world.model.app.hardware_ = HardwareSupport{.hardwareDecoders = {"h264", "hevc", "vp9", "mpeg2video"}};
}

const GalleryRegistration transcodingEmpty({
    .name = "transcoding-empty",
    .window = "main",
    .setup = [](FakeWorld& world) { engine(world); },
});

// One session for each of four states, each with different optional fields filled in. Callers may
// pick one by its place in the result.
std::vector<TranscodeSnapshot> fourSessions() {
    using State = TranscodeSnapshot::State;
    TranscodeSnapshot encoding{.id = "a1",
                               .title = "Stalker",
                               .source = "/home/ana/Films/Stalker.mkv",
                               .plan = plan("vp9", true, 3840, 2160, 18'000'000, 2, 3),
                               .state = State::encoding};
    // Two runs of ready slots, 0 to 259 and 700 to 759, leave a gap of 440 between them. The
    // encoding slot, 760, follows directly on the second run.
    for (std::int64_t slot = 0; slot < 260; ++slot) encoding.readySlots.insert(slot);
    for (std::int64_t slot = 700; slot < 760; ++slot) encoding.readySlots.insert(slot);
    encoding.playhead = 180;
    encoding.encodingSlot = 760;
    encoding.speed = 2.345;
    encoding.hardwareDecode = true;

    TranscodeSnapshot paused{.id = "b2",
                             .title = "Ran (1985)",
                             .source = "/home/ana/Films/Kurosawa/Ran.mkv",
                             .plan = plan("mpeg2video", false, 1920, 1080, 8'000'000, 1, 0),
                             .state = State::paused};
    // One unbroken run, 0 to 499, with the encoding slot next at 500.
    for (std::int64_t slot = 0; slot < 500; ++slot) paused.readySlots.insert(slot);
    paused.playhead = 120;
    paused.encodingSlot = 500;
    paused.speed = 6.1;

    TranscodeSnapshot failed{.id = "c3",
                             .title = "Live from the Harbour",
                             .source = "https://streams.example/harbour/manifest.mpd",
                             .plan = plan("av1", true, 3840, 2160, 24'000'000, 1, 1),
                             .state = State::failed,
                             .failure = "ffmpeg exited with status 1: Invalid data found when processing input"};
    failed.readySlots = {0, 1, 2, 3};
    // Diagnostics are separate from the failure text, so this session shows both at once.
    failed.diagnostics = {"The source's audio switched from 6 to 2 channels at 12:04.",
                          "Software decoding of AV1 at 2160p runs below real time on this computer."};

    TranscodeSnapshot complete{.id = "d4",
                               .title = "Ikiru",
                               .source = "/home/ana/Films/Kurosawa/Ikiru.avi",
                               .plan = plan("mpeg4", false, 720, 480, 2'500'000, 1, 0),
                               .state = State::finished};
    // The count comes from the plan, so the session stays completely filled if the duration in
    // plan() changes.
    for (std::int64_t slot = 0; slot < segmentCount(complete.plan); ++slot) complete.readySlots.insert(slot);
    return {encoding, paused, failed, complete};
}

const GalleryRegistration transcodingSessions({
    .name = "transcoding-sessions",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            engine(world);
            world.model.app.sessions_ = fourSessions();
            // Too large for a signed 32-bit integer, so the size has to stay 64-bit on its way to
            // the screen.
            world.model.app.cacheBytes_ = 3'480'000'000;
        },
});

const GalleryRegistration transcodingClearCache({
    .name = "transcoding-clear-cache",
    .window = "main",
    .setup =
        [](FakeWorld& world) {
            engine(world);
            // Index 1 is the paused session; reordering the list in fourSessions() would change
            // this picture.
            world.model.app.sessions_ = {fourSessions()[1]};
            world.model.app.cacheBytes_ = 912'400'000;
            // Opens the confirmation through the view model, without a click. The first
            // transcoding() call builds the view models, so the session and cache size are set
            // beforehand.
            world.transcoding().setConfirming(true);
        },
});

}  // namespace
}  // namespace velmora::ui
