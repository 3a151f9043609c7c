/*
 * Connects the add-stream sheet to the stream draft and stream phase that the locations model
 * keeps, apart from those of the add-location sheet. QML reads the draft and the derived texts as
 * maps and sends changes through edit(), which writes the draft and then the phase. The model's
 * notices return as two signals, one for the typed fields and one for what is derived from them.
 * Tests and adds go through submit() to the selected TV.
 */
#include "ui/add_stream_view_model.h"

#include "ui/present/location_form.h"
#include "ui/present/stream_form.h"

namespace velmora::ui {

namespace {

using Change = LocationsPort::Change;

struct StreamTextField {
    const char* name;
    // Only text members fit this pointer type; the Boolean ones are handled by name in draft() and
    // edit().
    std::string StreamDraft::*member;
};
constexpr StreamTextField streamTextFields[] = {
    {"address", &StreamDraft::address},
    {"name", &StreamDraft::name},
    {"username", &StreamDraft::username},
    {"password", &StreamDraft::password},
};

// Empty without a selected TV, which the form and the button title accept as a case of its own.
std::optional<std::string> chosenTVName(const Screens& screens) {
    const auto tv = screens.app.selectedTV();
    return tv ? std::optional(tv->name) : std::nullopt;
}

}  // namespace

AddStreamViewModel::AddStreamViewModel(Screens& screens, QObject* parent) : QObject(parent), screens_(screens) {
    locationsWatch_ = screens_.locations.observe([this](Change change) {
        if (change == Change::streamDraft) Q_EMIT draftChanged();
        // The form, the button states and the result line share formChanged. A draft change needs
        // it too, because the form's texts and requestsEnabled are worked out from the draft.
        if (change == Change::streamDraft || change == Change::streamPhase) Q_EMIT formChanged();
    });
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        // The typed fields do not depend on the TV, so a new selection leaves draftChanged alone
        // and the inputs are not read again.
        if (change == AppPort::Change::selectedTV) Q_EMIT formChanged();
    });
}

QVariantMap AddStreamViewModel::draft() const {
    const auto draft = screens_.locations.streamDraft();
    QVariantMap map{{"tvheadend", draft.tvheadend}, {"signIn", draft.signIn}};
    for (const auto& field : streamTextFields) map[field.name] = qText(draft.*field.member);
    return map;
}

// The texts depend on both the draft and the TV's name. A missing warning becomes an empty text,
// so QML tests for emptiness, not null.
QVariantMap AddStreamViewModel::form() const {
    const auto form = streamForm(screens_.locations.streamDraft(), chosenTVName(screens_));
    return {
        {"title", qText(form.title)},
        {"explanation", qText(form.explanation)},
        {"sectionHeader", qText(form.sectionHeader)},
        {"addressPrompt", qText(form.addressPrompt)},
        {"signIn", form.signIn},
        {"signInFooter", qText(form.signInFooter)},
        {"userPrompt", qText(form.userPrompt)},
        {"passwordPrompt", qText(form.passwordPrompt)},
        {"warning", qText(form.warning.value_or(""))},
    };
}

QString AddStreamViewModel::addTitle() const { return qText(addButtonTitle(chosenTVName(screens_))); }

bool AddStreamViewModel::requestsEnabled() const {
    const auto& locations = screens_.locations;
    // The TV's presence is passed as a flag, so the rule itself needs no access to the screens.
    return streamRequestsEnabled(screens_.app.selectedTV().has_value(), locations.streamPhase(),
                                 locations.streamDraft());
}

bool AddStreamViewModel::working() const {
    return screens_.locations.streamPhase().which == LocationsModel::Phase::Case::working;
}

// Empty when the phase has no line to show, such as before a request.
QString AddStreamViewModel::resultText() const {
    const auto line = resultLine(screens_.locations.streamPhase());
    return qText(line ? line->text : "");
}

bool AddStreamViewModel::resultSuccess() const {
    const auto line = resultLine(screens_.locations.streamPhase());
    return line && line->success;
}

void AddStreamViewModel::edit(const QString& field, const QVariant& value) {
    auto& locations = screens_.locations;
    const auto before = locations.streamDraft();
    auto typed = before;
    const auto name = field.toStdString();
    bool known = false;
    for (const auto& text : streamTextFields) {
        if (name == text.name) {
            typed.*text.member = value.toString().toStdString();
            known = true;
        }
    }
    // The type picker is a Boolean member, so it is matched outside the text table but shares the
    // same known flag and the same single write below.
    if (name == "tvheadend") {
        typed.tvheadend = value.toBool();
        known = true;
    }
    // An unknown name or an unchanged value ends here, leaving a shown result in place.
    if (!known || typed == before) return;
    // The earlier draft goes along so that a changed address can be recognised: typing a new one
    // drops the credentials, while typing a new name has no such reason to.
    locations.setStreamDraft(streamDraftAfterEdit(before, std::move(typed)));
    locations.setStreamPhase(phaseAfterEdit(locations.streamPhase()));
}

void AddStreamViewModel::submit(bool test) {
    const auto tv = screens_.app.selectedTV();
    // Asked again at the time of the call, because a QML invocation does not depend on the button
    // being enabled.
    if (!tv || !requestsEnabled()) return;
    screens_.locations.submitStream(*tv, test);
}

void AddStreamViewModel::test() { submit(true); }
void AddStreamViewModel::add() { submit(false); }

void AddStreamViewModel::cancel() {
    screens_.locations.setIsAddingStream(false);
    // Going back to idle keeps the last result from greeting the user when the sheet opens again.
    screens_.locations.setStreamPhase(LocationsModel::Phase::idle());
}

}  // namespace velmora::ui
