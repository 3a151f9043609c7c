#pragma once

// The player of one preview window: made when the window is shown and played from the
// start; stopped, emptied and released when it is hidden, so no request goes out after.
// Sound only where the system has an output: without one an attached output crashed.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QMediaPlayer;

namespace velmora::ui {

class PreviewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    // The VideoOutput item, or a QVideoSink.
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)
    Q_PROPERTY(QString title READ title NOTIFY urlChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)

public:
    explicit PreviewController(QObject* parent = nullptr);
    ~PreviewController() override;

    QString url() const { return url_; }
    void setUrl(const QString& url);
    QObject* videoOutput() const { return videoOutput_; }
    void setVideoOutput(QObject* output);
    QString title() const;
    bool active() const { return player_ != nullptr; }
    QString error() const { return error_; }
    QMediaPlayer* player() const { return player_; }
    bool playing() const;

    // A fresh player for the address, playing; nothing when one plays already.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // Pauses a playing preview, plays a paused one.
    Q_INVOKABLE void togglePause();

Q_SIGNALS:
    void urlChanged();
    void videoOutputChanged();
    void activeChanged();
    void errorChanged();
    void playingChanged();

private:
    QString url_;
    QPointer<QObject> videoOutput_;
    QMediaPlayer* player_ = nullptr;
    QString error_;
};

}  // namespace velmora::ui
