/*
 * Feeds the transcoding screen: the engine's state, one card for each session, and the cache
 * footer. Changes announced by the app and settings ports select which of three refresh methods
 * run; each reads the ports afresh, and the engine and footer signal only when the result differs.
 * Sessions go into a list model that QML reads by role. Actions travel the other way: a session id
 * from QML is looked up among the current rows, and the port is called only if that row's card
 * allows it.
 */
#include "ui/transcoding_view_model.h"

#include <QStringList>
#include <QVariantList>

#include "ui/keyed_rows.h"

namespace velmora::ui {

namespace {

// The keys are what QML reads from each row, so renaming one here means renaming it there.
QVariantList capabilities(const std::vector<Capability>& list) {
    QVariantList rows;
    for (const auto& capability : list) {
        rows.append(QVariantMap{
            {"name", qText(capability.name)},
            {"available", capability.available},
            {"tooltip", qText(capability.tooltip)},
        });
    }
    return rows;
}

QString toolsName(EngineTexts::Tools tools) {
    switch (tools) {
        case EngineTexts::Tools::searching:
            return "searching";
        case EngineTexts::Tools::found:
            return "found";
        case EngineTexts::Tools::missing:
            return "missing";
    }
    // Reached only by a value outside the three enumerators, which the switch has already
    // answered.
    return "searching";
}

}  // namespace

// Rows are matched by session id. The first callback replaces the list under a model reset; the
// second reports a single row as changed, which lets views keep their delegates.
void SessionListModel::setRows(std::vector<Row> rows) {
    replaceKeyedRows(
        rows_, std::move(rows), [](const Row& row) { return row.session.id; },
        [this](const auto& apply) {
            beginResetModel();
            // apply changes rows_, so it has to run between beginResetModel and endResetModel, or
            // views could read rows that no longer match what they were told.
            apply();
            endResetModel();
            // Sent after the reset has ended, so a listener that reads count gets the new number.
            Q_EMIT countChanged();
        },
        [this](std::size_t i) {
            const auto changed = index(static_cast<int>(i));
            // With no roles listed, Qt treats every role of the row as changed, so there is no
            // need to work out which fields differ.
            Q_EMIT dataChanged(changed, changed);
        });
}

// A flat list: a valid parent means a row is being asked for its children, and it has none.
int SessionListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const auto& [session, card] = rows_[index.row()];
    switch (role) {
        case sessionId:
            return qText(session.id);
        case title:
            return qText(card.title);
        case planLine:
            return qText(card.planLine);
        case badgeText:
            return qText(card.badge.text);
        case badgeSymbol:
            return qText(card.badge.symbol);
        case badgeTint:
            return qText(card.badge.tint);
        case badgeTooltip:
            return qText(card.badge.tooltip);
        case segments:
            return qText(card.segments);
        case decodeBadge:
            return qText(card.decodeBadge);
        case decodeSymbol:
            return qText(card.decodeSymbol);
        case decodeTint:
            return qText(card.decodeTint);
        case pulsing:
            return card.pulsing;
    // slots is also a Qt macro unless the build defines QT_NO_KEYWORDS, so using it as a role name
    // relies on that setting.
    case slots:
            return static_cast<int>(segmentCount(session.plan));
        case ready: {
            // This local list hides the role of the same name inside the block.
            QVariantList slots;
            for (auto slot : session.readySlots) slots.append(static_cast<int>(slot));
            return slots;
        }
        case playhead:
            return static_cast<int>(session.playhead);
        case encoding:
            // An empty QVariant means that nothing is being encoded; ThemeValues::segmentGeometry
            // reads such a value as no index, whereas a 0 would mark the first segment.
            return card.encodingSlot ? QVariant(static_cast<int>(*card.encodingSlot)) : QVariant();
        case hasPreview:
            // QML learns only that a preview exists. The address stays in the card, and preview()
            // opens it by session id.
            return card.previewURL.has_value();
        case previewTooltip:
            return qText(card.previewTooltip);
        case hasSource:
            return card.sourcePath.has_value();
        case stopEnabled:
            return card.stopEnabled;
        case failed:
            return card.failure.has_value();
        case failure:
            // Empty when there is no failure; the failed role is what tells the two cases apart.
            return qText(card.failure.value_or(""));
        case diagnostics: {
            QStringList lines;
            for (const auto& line : session.diagnostics) lines.append(qText(line));
            return lines;
        }
        default:
            return {};
    }
}

// QML delegates reach a role only by the name given here, so a role added to the enum and to
// data() needs an entry as well.
QHash<int, QByteArray> SessionListModel::roleNames() const {
    return {{sessionId, "sessionId"},
            {title, "title"},
            {planLine, "planLine"},
            {badgeText, "badgeText"},
            {badgeSymbol, "badgeSymbol"},
            {badgeTint, "badgeTint"},
            {badgeTooltip, "badgeTooltip"},
            {segments, "segments"},
            {decodeBadge, "decodeBadge"},
            {decodeSymbol, "decodeSymbol"},
            {decodeTint, "decodeTint"},
            {pulsing, "pulsing"},
            {slots, "slots"},
            {ready, "ready"},
            {playhead, "playhead"},
            {encoding, "encoding"},
            {hasPreview, "hasPreview"},
            {previewTooltip, "previewTooltip"},
            {hasSource, "hasSource"},
            {stopEnabled, "stopEnabled"},
            {failed, "failed"},
            {failure, "failure"},
            {diagnostics, "diagnostics"}};
}

TranscodingViewModel::TranscodingViewModel(Screens& screens, QObject* parent)
    : QObject(parent), screens_(screens), sessions_(this) {
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        switch (change) {
            case AppPort::Change::tools:
            case AppPort::Change::toolsChecked:
                refreshEngine();
                break;
            case AppPort::Change::sessions:
            case AppPort::Change::serverPort:
                // Sessions go before the footer, which counts the rows of sessions_. The other way
                // round it would show the count from before the change. The cards are also rebuilt
                // when the server port changes, as each is made with a preview URL asked from the
                // app.
                refreshSessions();
                refreshFooter();
                break;
            case AppPort::Change::cacheBytes:
                refreshFooter();
                break;
            default:
                break;
        }
    });
    settingsWatch_ = screens_.settings.observe([this](SettingsPort::Change change) {
        if (change == SettingsPort::Change::allowSoftwareDecode) refreshEngine();
        if (change == SettingsPort::Change::maxCacheGB) refreshFooter();
    });
    // The first fill, so that the screen has content before any change is announced. The footer
    // comes last here too, because it needs the session count.
    refreshEngine();
    refreshSessions();
    refreshFooter();
}

QVariantMap TranscodingViewModel::texts() const {
    // Called with zeros just for its fixed wording. Only the button and confirmation texts are
    // taken from it; the texts that depend on sizes come from footer_, which refreshFooter keeps
    // current.
    const auto screen = transcodingScreenTexts();
    const auto footer = cacheFooter(0, 0, 0);
    return {
        {"title", qText(screen.title)},
        {"now", qText(screen.now)},
        {"emptyTitle", qText(screen.emptyTitle)},
        {"emptyMessage", qText(screen.emptyMessage)},
        {"encoder", "Encoder"},
        {"decoders", "Decoders"},
        {"ffmpeg", "ffmpeg"},
        {"preview", "Preview"},
        {"showSource", "Show Source"},
        {"stop", "Stop"},
        {"clearCache", qText(footer.button)},
        {"confirmTitle", qText(footer.confirmTitle)},
        {"confirmMessage", qText(footer.confirmMessage)},
        {"confirmButton", qText(footer.confirmButton)},
        {"cancel", "Cancel"},
    };
}

void TranscodingViewModel::refreshEngine() {
    const auto texts = engineTexts({
        .hardware = screens_.app.hardware(),
        .tools = screens_.app.tools(),
        .toolsChecked = screens_.app.toolsChecked(),
        .allowSoftwareDecode = screens_.settings.allowSoftwareDecode(),
    });
    QVariantMap next{
        {"subtitle", qText(texts.subtitle)},
        {"encoders", capabilities(texts.encoders)},
        {"encoderCaption", qText(texts.encoderCaption)},
        {"decoders", capabilities(texts.decoders)},
        {"decoderSentence", qText(texts.decoderSentence)},
        {"tools", toolsName(texts.tools)},
        {"version", qText(texts.version)},
        {"location", qText(texts.location)},
        {"builtWithout", qText(texts.builtWithout.value_or(""))},
        {"missingBadge", qText(texts.missingBadge)},
        {"missingText", qText(texts.missingText)},
        {"lookAgain", qText(texts.lookAgain)},
    };
    // Comparing the whole map lets one signal serve all the engine texts, and a notice that alters
    // nothing visible causes no redraw.
    if (next == engine_) return;
    engine_ = std::move(next);
    Q_EMIT engineChanged();
}

void TranscodingViewModel::refreshSessions() {
    std::vector<SessionListModel::Row> rows;
    for (auto& session : screens_.app.sessions()) {
        // The card must be made before the next line moves the session into the row, since a
        // moved-from session may have lost its texts.
        auto card = sessionCard(session, screens_.app.previewURL(session));
        rows.push_back({std::move(session), std::move(card)});
    }
    sessions_.setRows(std::move(rows));
}

void TranscodingViewModel::refreshFooter() {
    // The session count comes from the model, not from the port, so refreshSessions has to run
    // first whenever the sessions change.
    auto next = cacheFooter(screens_.app.cacheBytes(), screens_.settings.maxCacheGB(), sessions_.rows().size());
    if (next == footer_) return;
    footer_ = std::move(next);
    Q_EMIT cacheChanged();
}

// Returns a pointer into the model's rows, or null if the session has gone since QML drew its
// card. The pointer holds only until the next setRows, so use it at once and don't store it.
const SessionListModel::Row* TranscodingViewModel::row(const QString& sessionId) const {
    for (const auto& row : sessions_.rows()) {
        if (qText(row.session.id) == sessionId) return &row;
    }
    return nullptr;
}

void TranscodingViewModel::stop(const QString& sessionId) {
    const auto* found = row(sessionId);
    // Checked again here because the row may have changed between the drawing of the button and
    // the press. An unknown id does nothing.
    if (found && found->card.stopEnabled) screens_.app.stopTranscode(found->session.id);
}

void TranscodingViewModel::preview(const QString& sessionId) {
    const auto* found = row(sessionId);
    if (found && found->card.previewURL) screens_.windows.open("preview", *found->card.previewURL);
}

void TranscodingViewModel::showSource(const QString& sessionId) {
    const auto* found = row(sessionId);
    if (found && found->card.sourcePath) screens_.revealer.reveal(*found->card.sourcePath);
}

// Returns no result: what the search finds comes back as a tools or toolsChecked change, and
// refreshEngine picks it up from there.
void TranscodingViewModel::lookAgain() { screens_.app.checkTools(); }

void TranscodingViewModel::setConfirming(bool confirming) {
    // Setting the same value is silent, so a QML binding that writes the value back doesn't set
    // off another round of signals.
    if (confirming == confirming_) return;
    confirming_ = confirming;
    Q_EMIT confirmingChanged();
}

void TranscodingViewModel::clearCache() {
    // Closes the confirmation before the clearing starts. The footer isn't touched here; it
    // follows when the app announces a cacheBytes change.
    setConfirming(false);
    screens_.app.clearCache();
}

}  // namespace velmora::ui
