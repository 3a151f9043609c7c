/*
 * Backs the OpenSubtitles sheet without a copy of its state: the draft, the phase and the saved
 * account stay in the locations port, and the getters work the form out from them. Edits are
 * written to the port, and its change notices come back as draftChanged or formChanged, on which
 * QML reads again.
 */
#include "ui/open_subtitles_view_model.h"

#include "ui/present/location_form.h"
#include "ui/present/subtitles_form.h"

namespace velmora::ui {

namespace {

using Change = LocationsPort::Change;

// Ties a name used by QML to a member of the draft. draft() and edit() both walk the table below,
// so a field added there can be read and written at once.
struct SubtitlesField {
    const char* name;
    std::string OpenSubtitlesDraft::*member;
};
constexpr SubtitlesField subtitlesFields[] = {
    {"username", &OpenSubtitlesDraft::username},
    {"password", &OpenSubtitlesDraft::password},
    {"apiKey", &OpenSubtitlesDraft::apiKey},
};

// Runs anew for every getter, several times per formChanged, so it has to stay cheap and free of
// side effects.
SubtitlesForm currentForm(const Screens& screens) {
    const auto& locations = screens.locations;
    const auto tv = screens.app.selectedTV();
    return subtitlesForm(locations.subtitlesDraft(), locations.subtitles(), locations.subtitlesPhase(),
                         tv ? std::optional(tv->name) : std::nullopt);
}

}  // namespace

OpenSubtitlesViewModel::OpenSubtitlesViewModel(Screens& screens, QObject* parent) : QObject(parent), screens_(screens) {
    locationsWatch_ = screens_.locations.observe([this](Change change) {
        if (change == Change::subtitlesDraft) Q_EMIT draftChanged();
        if (change == Change::subtitlesDraft || change == Change::subtitlesPhase || change == Change::subtitles) {
            Q_EMIT formChanged();
        }
    });
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        // The form takes in the selected TV's name, so another TV can change it while the draft
        // stays the same.
        if (change == AppPort::Change::selectedTV) Q_EMIT formChanged();
    });
}

QVariantMap OpenSubtitlesViewModel::draft() const {
    const auto draft = screens_.locations.subtitlesDraft();
    QVariantMap map;
    for (const auto& field : subtitlesFields) map[field.name] = qText(draft.*field.member);
    return map;
}

QString OpenSubtitlesViewModel::explanation() const { return qText(currentForm(screens_).explanation); }
bool OpenSubtitlesViewModel::apiKeyShown() const { return currentForm(screens_).apiKeyShown; }
QString OpenSubtitlesViewModel::apiKeyPlaceholder() const { return qText(currentForm(screens_).apiKeyPlaceholder); }
QString OpenSubtitlesViewModel::signInTitle() const { return qText(currentForm(screens_).signInTitle); }
bool OpenSubtitlesViewModel::working() const { return currentForm(screens_).working; }
bool OpenSubtitlesViewModel::signInEnabled() const { return currentForm(screens_).signInEnabled; }
QString OpenSubtitlesViewModel::failure() const { return qText(currentForm(screens_).failure.value_or("")); }

void OpenSubtitlesViewModel::edit(const QString& field, const QString& value) {
    auto& locations = screens_.locations;
    const auto before = locations.subtitlesDraft();
    auto typed = before;
    const auto name = field.toStdString();
    for (const auto& known : subtitlesFields) {
        if (name == known.name) typed.*known.member = value.toStdString();
    }
    // Stops here for an unknown field name, which leaves `typed` untouched, and for a text field
    // writing back the value it was just given. In both cases the phase stays, so a failure on
    // show isn't lost without a real edit.
    if (typed == before) return;
    locations.setSubtitlesDraft(typed);
    locations.setSubtitlesPhase(phaseAfterEdit(locations.subtitlesPhase()));
}

void OpenSubtitlesViewModel::signIn() {
    const auto tv = screens_.app.selectedTV();
    // Checked here as well as on the button, since QML can call this at any time; the TV is
    // dereferenced below.
    if (!tv || !signInEnabled()) return;
    screens_.locations.saveSubtitlesAccount(openSubtitlesRequest(screens_.locations.subtitlesDraft()), *tv);
}

void OpenSubtitlesViewModel::cancel() {
    // Leaves the draft as it is; only the sheet's editing flag and phase are reset.
    screens_.locations.setIsEditingSubtitles(false);
    screens_.locations.setSubtitlesPhase(LocationsModel::Phase::idle());
}

}  // namespace velmora::ui
