/*
 * Turns the sender's current item and TV status into the values the now-playing card shows, and
 * hands drags and button presses back to the sender. Each change notice leads to refreshCard or
 * refreshStatus, which read the port afresh and compare with the stored copy before they signal. A
 * new status also runs on into refreshScrubber, which the drag methods share, so a drag and a
 * playback update meet in one place.
 */
#include "ui/now_playing_view_model.h"

#include <QPointer>
#include <QUrl>

namespace velmora::ui {

namespace {

// These names are the ones press() accepts, so QML can pass a button's "operation" straight back.
// A new operation needs an entry in both.
const char* operationName(TransportOperation operation) {
    switch (operation) {
        case TransportOperation::back: return "back";
        case TransportOperation::togglePause: return "togglePause";
        case TransportOperation::forward: return "forward";
        case TransportOperation::stop: return "stop";
    }
    return "";
}

}  // namespace

NowPlayingViewModel::NowPlayingViewModel(Screens& screens, QObject* parent) : QObject(parent), screens_(screens) {
    watch_ = screens_.sender.observe([this](SenderPort::Change change) {
        if (change == SenderPort::Change::current) refreshCard();
        if (change == SenderPort::Change::status) refreshStatus();
    });
    // The card comes first, so its title is made without a status; refreshStatus then makes it
    // again if the sender has one.
    refreshCard();
    refreshStatus();
}

void NowPlayingViewModel::refreshCard() {
    auto next = screens_.sender.current();
    if (next == current_) return;
    current_ = std::move(next);
    badge_ = current_ ? routeBadge(current_->route) : RouteBadge{};
    title_ = current_ ? nowPlayingTitle(*current_, status_) : std::string();
    if (!current_) {
        // A card shown again later starts without a picture.
        thumbnailSource_.reset();
        if (!thumbnail_.isEmpty()) {
            thumbnail_.clear();
            Q_EMIT thumbnailChanged();
        }
    } else if (current_->source.text() != thumbnailSource_) {
        // A change that keeps the source, such as another route, doesn't ask again and keeps the
        // picture.
        askThumbnail();
    }
    Q_EMIT cardChanged();
}

void NowPlayingViewModel::askThumbnail() {
    const std::string source = current_->source.text();
    // Stored before asking, so that an answer delivered during the call would already pass the
    // source check.
    thumbnailSource_ = source;
    screens_.app.thumbnail(source, [self = QPointer(this), source](std::optional<std::string> picture) {
        if (!self || self->thumbnailSource_ != source) return;
        const QString next = picture ? QUrl::fromLocalFile(qText(*picture)).toString() : QString();
        if (next == self->thumbnail_) return;
        self->thumbnail_ = next;
        Q_EMIT self->thumbnailChanged();
    });
}

void NowPlayingViewModel::refreshStatus() {
    auto next = screens_.sender.status();
    if (next != status_) {
        status_ = std::move(next);
        if (current_) {
            auto title = nowPlayingTitle(*current_, status_);
            if (title != title_) {
                title_ = std::move(title);
                Q_EMIT cardChanged();
            }
        }
    }
    // Built outside the check above: on construction the status may equal the empty status_, and
    // the list still needs its first fill.
    QVariantList transport;
    for (const auto& button : transportButtons(transportPlaying(status_))) {
        transport.append(QVariantMap{
            {"operation", operationName(button.operation)},
            {"symbol", qText(button.symbol)},
            {"name", qText(button.name)},
            {"large", button.large},
        });
    }
    if (transport != transport_) {
        transport_ = std::move(transport);
        Q_EMIT transportChanged();
    }
    refreshScrubber();
}

void NowPlayingViewModel::refreshScrubber() {
    auto next = scrubberLook({
        .position = status_ ? status_->position : std::nullopt,
        .duration = status_ ? status_->duration : std::nullopt,
        .dragging = dragging_,
    });
    // A NaN fraction never equals itself: compare the texts and the bits that matter.
    if (next.elapsed == look_.elapsed && next.remaining == look_.remaining &&
        (next.fraction == look_.fraction || (next.fraction != next.fraction && look_.fraction != look_.fraction))) {
        return;
    }
    look_ = std::move(next);
    Q_EMIT scrubberChanged();
}

void NowPlayingViewModel::dragMoved(double x, double width) {
    const bool started = !dragging_;
    dragging_ = dragFraction(x, width);
    refreshScrubber();
    // refreshScrubber stays silent when the look is unchanged, as in a press right at the current
    // position, yet `dragging` has just turned true.
    if (started) Q_EMIT scrubberChanged();
}

void NowPlayingViewModel::dragEnded(double x, double width) {
    const auto target = dragEndSeek(status_ ? status_->duration : std::nullopt, x, width);
    dragging_.reset();
    refreshScrubber();
    Q_EMIT scrubberChanged();
    // Seeking last means a status change raised during the call finds the drag already over.
    if (target) screens_.sender.seekTo(*target);
}

// An unknown name falls through and does nothing.
void NowPlayingViewModel::press(const QString& operation) {
    if (operation == "back") {
        screens_.sender.skipBy(-transportSkip);
    } else if (operation == "forward") {
        screens_.sender.skipBy(transportSkip);
    } else if (operation == "togglePause") {
        screens_.sender.togglePause();
    } else if (operation == "stop") {
        screens_.sender.stopPlayback();
    }
}

}  // namespace velmora::ui
