/*
 * Feeds the screen's QML from values held in TranscodingViewModel: a map for the engine, a
 * SessionListModel for the cards and texts for the footer. The engine, footer and confirmation
 * getters only return what is stored, so a new value reaches QML when the member has been replaced
 * and its signal emitted. Commands travel the other way as invokables, and those about one session
 * name it by its id.
 */
#pragma once

// The Transcoding screen: the engine card, one card per transcode session keyed by its
// id, and the segment cache's footer. Lives on the GUI thread.

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "ui/present/transcoding.h"
#include "ui/screens.h"

namespace velmora::ui {

class SessionListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the transcoding screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // Starts above Qt::UserRole (256) to stay clear of Qt's built-in roles, and counts up from
    // there: sessionId is 257, title 258.
    enum Role {
        sessionId = Qt::UserRole + 1,
        title,
        planLine,
        badgeText,
        badgeSymbol,
        badgeTint,
        badgeTooltip,
        segments,
        decodeBadge,
        decodeSymbol,
        decodeTint,
        pulsing,
        // Qt's keyword macro of this name expands to nothing and would break the enum, so code
        // including this header must be built with QT_NO_KEYWORDS. Signals are declared with
        // Q_SIGNALS for the same reason.
        slots,
        ready,
        playhead,
        encoding,  // the segment being encoded, undefined unless encoding
        hasPreview,
        previewTooltip,
        hasSource,
        stopEnabled,
        failed,
        failure,
        diagnostics,
    };
    struct Row {
        TranscodeSnapshot session;
        SessionCardTexts card;
        // Two rows are equal only when both the snapshot and the card texts match.
        bool operator==(const Row&) const = default;
    };
    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<Row> rows);
    // Gives the stored vector, not a copy, so don't keep references to its elements across
    // setRows().
    const std::vector<Row>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<Row> rows_;
};

class TranscodingViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QVariantMap engine READ engine NOTIFY engineChanged)
    Q_PROPERTY(QObject* sessions READ sessions CONSTANT)
    Q_PROPERTY(QString cacheText READ cacheText NOTIFY cacheChanged)
    Q_PROPERTY(bool clearEnabled READ clearEnabled NOTIFY cacheChanged)
    // The clear-cache confirmation is shown.
    Q_PROPERTY(bool confirming READ confirming WRITE setConfirming NOTIFY confirmingChanged)

public:
    explicit TranscodingViewModel(Screens& screens, QObject* parent = nullptr);

    QVariantMap texts() const;
    QVariantMap engine() const { return engine_; }
    // The model is a member, so this pointer stays the same for the view model's whole life, which
    // is what CONSTANT promises. Changes to the cards are told by the model's own signals.
    QObject* sessions() { return &sessions_; }
    // Comes from footer_, as clearEnabled() does, so the one cacheChanged signal covers both.
    QString cacheText() const { return qText(footer_.size); }
    bool clearEnabled() const { return footer_.buttonEnabled; }
    bool confirming() const { return confirming_; }
    void setConfirming(bool confirming);

    Q_INVOKABLE void stop(const QString& sessionId);
    // Opens the preview window of the address the card showed.
    Q_INVOKABLE void preview(const QString& sessionId);
    Q_INVOKABLE void showSource(const QString& sessionId);
    Q_INVOKABLE void lookAgain();
    // The confirmation's button: every transcode stops and the cache empties.
    Q_INVOKABLE void clearCache();

Q_SIGNALS:
    void engineChanged();
    void cacheChanged();
    void confirmingChanged();

private:
    void refreshEngine();
    void refreshSessions();
    void refreshFooter();
    const SessionListModel::Row* row(const QString& sessionId) const;

    // Held by reference, so it must outlive this object.
    Screens& screens_;
    SessionListModel sessions_;
    QVariantMap engine_;
    CacheFooterTexts footer_;
    bool confirming_ = false;
    // Members are destroyed in reverse order, so the tokens declared last go first, while the
    // model, engine map and footer still exist.
    ObservationToken appWatch_;
    ObservationToken settingsWatch_;
};

}  // namespace velmora::ui
