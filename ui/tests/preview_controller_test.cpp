/*
 * Makes a short HLS stream with ffmpeg, serves it from an in-process HTTP server and plays it
 * through PreviewController into a QVideoSink. The fixture builds the stream and the routes anew
 * for each of its tests. The playing test then counts frames and server requests across start,
 * stop and a second start, running the event loop while it waits. The last test needs neither
 * stream nor server and checks a controller that was given no URL.
 */
#include "ui/preview_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "testing/local_http_server.h"
#include "ui/present/preview.h"
#include "ui/tests/spin_until.h"

namespace velmora::ui {
namespace {

// Opened as binary so that the bytes of the .ts segments reach the reply body unchanged on every
// platform.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A four-second HLS made by ffmpeg in the test's folder, served on 127.0.0.1.
class PreviewControllerTest : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the body can count on server_
    // being set.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        QProcess ffmpeg;
        // At 25 frames a second, a keyframe every 25 frames gives one a second, which lets the
        // one-second segments be cut where asked: about four for the four seconds.
        ffmpeg.start("ffmpeg", {"-hide_banner",
                                "-loglevel",
                                "error",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc=size=320x180:rate=25",
                                "-t",
                                "4",
                                "-c:v",
                                "libx264",
                                "-g",
                                "25",
                                "-pix_fmt",
                                "yuv420p",
                                "-f",
                                "hls",
                                "-hls_time",
                                "1",
                                "-hls_playlist_type",
                                "vod",
                                "-hls_segment_filename",
                                folder_.filePath("segment%d.ts"),
                                folder_.filePath("Test Card.m3u8")});
        // Also false when ffmpeg could not be started, so a machine without it fails here and not
        // at the exit code.
        ASSERT_TRUE(ffmpeg.waitForFinished(60'000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        std::map<std::string, testhttp::CannedReply> routes;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path().toStdString())) {
            auto name = entry.path().filename().string();
            // The request path carries the space percent-encoded, so the route is keyed that way
            // while the file is read under its real name.
            if (name == "Test Card.m3u8") name = "Test%20Card.m3u8";
            const bool playlist = entry.path().extension() == ".m3u8";
            routes["/hls/" + name] = {
                .status = 200,
                .headers = {{"Content-Type", playlist ? "application/vnd.apple.mpegurl" : "video/mp2t"}},
                .body = fileText(entry.path()),
            };
        }
        server_ = std::make_unique<testhttp::LocalHttpServer>(std::move(routes));
    }

    // Members are destroyed in reverse order, so the server goes before the folder.
    QTemporaryDir folder_;
    std::unique_ptr<testhttp::LocalHttpServer> server_;
};

TEST_F(PreviewControllerTest, PlaysFramesThenGoesQuietWhenStopped) {
    const auto url = server_->url("/hls/Test%20Card.m3u8");
    EXPECT_EQ(previewTitle(url), "Test Card");
    QVideoSink sink;
    int frames = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&frames](const QVideoFrame& frame) {
        if (frame.isValid()) ++frames;
    });
    // Declared after the sink, so it is destroyed first and never outlives its video output.
    PreviewController preview;
    preview.setUrl(QString::fromStdString(url));
    preview.setVideoOutput(&sink);
    preview.start();
    ASSERT_TRUE(preview.active());
    EXPECT_TRUE(spinUntil([&] { return frames > 0; }, 5000))
        << "no frame within 5 s; requests: " << server_->requestCount() << ", error: " << preview.error().toStdString();

    preview.stop();
    EXPECT_FALSE(preview.active());
    EXPECT_EQ(preview.player(), nullptr) << "the player is released";
    const int requests = server_->requestCount();
    const int framesThen = frames;
    // The condition is never true, so this runs the event loop for the whole second and gives late
    // requests or frames the chance to show up.
    spinUntil([] { return false; }, 1000);
    EXPECT_EQ(server_->requestCount(), requests) << "no request after the window closed";
    EXPECT_EQ(frames, framesThen);

    preview.start();
    EXPECT_TRUE(spinUntil([&] { return frames > framesThen; }, 5000)) << "opened again, it plays from the start";
    preview.stop();
}

TEST(PreviewController, NothingToPlayWithoutAnAddress) {
    PreviewController preview;
    preview.start();
    EXPECT_FALSE(preview.active());
    preview.stop();
    EXPECT_EQ(preview.title().toStdString(), "Preview");
}

}  // namespace
}  // namespace velmora::ui
