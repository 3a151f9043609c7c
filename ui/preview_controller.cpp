/*
 * Holds one player between start and stop, and the pointer to it is the whole state: active and
 * playing are both read from it. The address and the video output may be set before a player
 * exists, and start picks them up. A changed address does not touch a running player; it counts
 * from the next start.
 */
#include "ui/preview_controller.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include "ui/present/preview.h"
#include "ui/screens.h"

namespace velmora::ui {

PreviewController::PreviewController(QObject* parent) : QObject(parent) {}

PreviewController::~PreviewController() { stop(); }

void PreviewController::setUrl(const QString& url) {
    if (url == url_) return;
    url_ = url;
    Q_EMIT urlChanged();
}

void PreviewController::setVideoOutput(QObject* output) {
    if (output == videoOutput_) return;
    videoOutput_ = output;
    if (player_) player_->setVideoOutput(output);
    Q_EMIT videoOutputChanged();
}

QString PreviewController::title() const { return qText(previewTitle(url_.toStdString())); }

void PreviewController::start() {
    if (player_ || url_.isEmpty()) return;
    player_ = new QMediaPlayer(this);
    if (!QMediaDevices::audioOutputs().isEmpty()) player_->setAudioOutput(new QAudioOutput(player_));
    // The output may have been set before the player existed, or destroyed since, in which case
    // the guarded pointer is null.
    if (videoOutput_) player_->setVideoOutput(videoOutput_.data());
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        if (text == error_) return;
        error_ = text;
        Q_EMIT errorChanged();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &PreviewController::playingChanged);
    // The source comes after the connections, so an error raised while it loads is heard.
    player_->setSource(QUrl(url_));
    player_->play();
    Q_EMIT activeChanged();
}

void PreviewController::stop() {
    if (!player_) return;
    // Cleared and disconnected first, so the teardown sends no signals through this object and the
    // getters already read as stopped; the changes are announced once at the end.
    QMediaPlayer* player = std::exchange(player_, nullptr);
    player->disconnect(this);
    player->stop();
    // An empty source closes the stream before the player goes.
    player->setSource(QUrl());
    delete player;
    if (!error_.isEmpty()) {
        error_.clear();
        Q_EMIT errorChanged();
    }
    Q_EMIT activeChanged();
    Q_EMIT playingChanged();
}

bool PreviewController::playing() const { return player_ && player_->playbackState() == QMediaPlayer::PlayingState; }

void PreviewController::togglePause() {
    if (!player_) return;
    if (playing()) {
        player_->pause();
    } else {
        player_->play();
    }
}

}  // namespace velmora::ui
