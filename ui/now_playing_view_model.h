#pragma once

// The now-playing card with its scrubber and transport. The thumbnail is asked of the model
// with the current source as key; an answer for a source no longer current is dropped, and
// the old picture stays until the new one arrives. GUI thread only.

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/present/now_playing.h"
#include "ui/present/scrubber.h"
#include "ui/screens.h"

namespace velmora::ui {

class NowPlayingViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(bool shown READ shown NOTIFY cardChanged)
    Q_PROPERTY(QString tvText READ tvText NOTIFY cardChanged)
    Q_PROPERTY(QString title READ title NOTIFY cardChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY cardChanged)
    Q_PROPERTY(QString badgeSymbol READ badgeSymbol NOTIFY cardChanged)
    Q_PROPERTY(bool badgeSuccess READ badgeSuccess NOTIFY cardChanged)
    Q_PROPERTY(QString badgeTooltip READ badgeTooltip NOTIFY cardChanged)
    Q_PROPERTY(QString thumbnail READ thumbnail NOTIFY thumbnailChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY scrubberChanged)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY scrubberChanged)
    Q_PROPERTY(QString remaining READ remaining NOTIFY scrubberChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY scrubberChanged)
    Q_PROPERTY(QVariantList transport READ transport NOTIFY transportChanged)

public:
    NowPlayingViewModel(Screens& screens, QObject* parent = nullptr);

    bool shown() const { return current_.has_value(); }
    QString tvText() const { return current_ ? "On " + qText(current_->tv.name) : QString(); }
    QString title() const { return qText(title_); }
    QString badgeText() const { return qText(badge_.text); }
    QString badgeSymbol() const { return qText(badge_.symbol); }
    bool badgeSuccess() const { return badge_.tint == BadgeTint::success; }
    QString badgeTooltip() const { return qText(badge_.tooltip); }
    QString thumbnail() const { return thumbnail_; }
    double fraction() const { return look_.fraction; }
    QString elapsed() const { return qText(look_.elapsed); }
    QString remaining() const { return qText(look_.remaining); }
    bool dragging() const { return dragging_.has_value(); }
    QVariantList transport() const { return transport_; }

    // The fill's width on a bar `width` wide at `fraction`. The fraction is an argument so
    // that a binding calling it follows the position: the QML compiler drops a bare read.
    Q_INVOKABLE double fill(double fraction, double width) const { return scrubberFill(fraction, width); }
    Q_INVOKABLE void dragMoved(double x, double width);
    // Seeks when the duration allows it; ends the drag in every case.
    Q_INVOKABLE void dragEnded(double x, double width);
    // One of "back", "togglePause", "forward", "stop".
    Q_INVOKABLE void press(const QString& operation);

Q_SIGNALS:
    void cardChanged();
    void thumbnailChanged();
    void scrubberChanged();
    void transportChanged();

private:
    void refreshCard();
    void refreshStatus();
    void refreshScrubber();
    void askThumbnail();

    Screens& screens_;
    std::optional<SendController::Current> current_;
    std::optional<TVStatus> status_;
    std::string title_;
    RouteBadge badge_;
    ScrubberLook look_;
    std::optional<double> dragging_;
    QVariantList transport_;
    std::optional<std::string> thumbnailSource_;
    QString thumbnail_;
    ObservationToken watch_;
};

}  // namespace velmora::ui
