/*
 * Stands between the add-location sheet and the locations model, holding no form state of its own.
 * Getters read the model afresh and turn its values into Qt types, while edits go the other way:
 * copy the draft, change it, write back the draft and then the phase. The model's change notices
 * come back through the constructor's observers as signals that make QML read again. Requests also
 * need the selected TV, which comes from the app port.
 */
#include "ui/add_location_view_model.h"

#include <algorithm>

#include "ui/present/location_form.h"

namespace velmora::ui {

namespace {

using Change = LocationsPort::Change;

// The draft's fields as the sheet names them.
struct TextField {
    const char* name;
    // The pointer to member lets draft() and edit() share one table, so a text field is added in
    // one place.
    std::string LocationDraft::*member;
};
// The names are the keys QML reads from the draft map and passes to edit(), so renaming one here
// means renaming it in the QML too.
constexpr TextField textFields[] = {
    {"name", &LocationDraft::name},     {"address", &LocationDraft::address},   {"path", &LocationDraft::path},
    {"port", &LocationDraft::port},     {"username", &LocationDraft::username}, {"password", &LocationDraft::password},
    {"nfsUID", &LocationDraft::nfsUID}, {"nfsGID", &LocationDraft::nfsGID},     {"region", &LocationDraft::region},
};
struct SwitchField {
    const char* name;
    bool LocationDraft::*member;
};
constexpr SwitchField switchFields[] = {
    {"guest", &LocationDraft::guest},
    {"deviceKey", &LocationDraft::deviceKey},
    {"pathStyle", &LocationDraft::pathStyle},
};

// Empty when no TV is selected; the explanation and the button title are then worded without a
// name.
std::optional<std::string> tvName(const Screens& screens) {
    const auto tv = screens.app.selectedTV();
    return tv ? std::optional(tv->name) : std::nullopt;
}

}  // namespace

AddLocationViewModel::AddLocationViewModel(Screens& screens, QObject* parent) : QObject(parent), screens_(screens) {
    locationsWatch_ = screens_.locations.observe([this](Change change) {
        switch (change) {
            case Change::draft:
                // A draft change raises both signals because requestsEnabled depends on the draft
                // being complete, yet is announced by stateChanged.
                Q_EMIT draftChanged();
                Q_EMIT stateChanged();
                break;
            case Change::phase:
            case Change::deviceKeyLine:
                Q_EMIT stateChanged();
                break;
            case Change::trust:
                Q_EMIT trustChanged();
                break;
            default:
                break;
        }
    });
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        if (change != AppPort::Change::selectedTV) return;
        // The TV's name appears in the explanation and the button title, and its presence decides
        // whether requests are enabled, hence two signals.
        Q_EMIT tvChanged();
        Q_EMIT stateChanged();
    });
}

QVariantMap AddLocationViewModel::draft() const {
    const auto draft = screens_.locations.draft();
    QVariantMap map;
    for (const auto& field : textFields) map[field.name] = qText(draft.*field.member);
    for (const auto& field : switchFields) map[field.name] = draft.*field.member;
    return map;
}

// kindIndex and pickKind count positions in LocationDraft::offeredKinds, so a picker filled from
// this list needs kindChoices to keep that same order.
QVariantList AddLocationViewModel::kinds() const {
    QVariantList kinds;
    for (const auto& choice : kindChoices()) {
        kinds.append(QVariantMap{{"title", qText(choice.title)},
                                 {"symbol", qText(choice.symbol)},
                                 {"group", QString(choice.mediaServer ? "Media servers" : "File servers")}});
    }
    return kinds;
}

int AddLocationViewModel::kindIndex() const {
    const auto& offered = LocationDraft::offeredKinds();
    const auto found = std::find(offered.begin(), offered.end(), screens_.locations.draft().kind);
    // A kind that is not offered gives -1, which QML pickers show as no selection; pickKind
    // ignores that value if it is handed back.
    return found == offered.end() ? -1 : static_cast<int>(found - offered.begin());
}

void AddLocationViewModel::pickKind(int index) {
    const auto& offered = LocationDraft::offeredKinds();
    if (index < 0 || index >= static_cast<int>(offered.size())) return;
    auto& locations = screens_.locations;
    const auto before = locations.draft();
    const auto next = draftWithKind(before, offered[static_cast<std::size_t>(index)]);
    // A pick that leaves the draft equal writes nothing, so a result already shown stays.
    if (next == before) return;
    locations.setDraft(next);
    locations.setPhase(phaseAfterEdit(locations.phase()));
}

// Works on a copy of the draft, so the model sees one finished write instead of a half-applied
// edit. The matching table decides how the value is read: as text for "port", as a Boolean for
// "guest".
void AddLocationViewModel::edit(const QString& field, const QVariant& value) {
    auto& locations = screens_.locations;
    const auto before = locations.draft();
    auto typed = before;
    const auto name = field.toStdString();
    bool known = false;
    for (const auto& text : textFields) {
        if (name == text.name) {
            typed.*text.member = value.toString().toStdString();
            known = true;
        }
    }
    for (const auto& flag : switchFields) {
        if (name == flag.name) {
            typed.*flag.member = value.toBool();
            known = true;
        }
    }
    // Controls may report a value they were just given; stopping on an unchanged draft keeps that
    // echo from clearing the result or signalling again.
    if (!known || typed == before) return;
    // Both drafts are passed so that the rules can tell which field changed. The result may differ
    // from what was typed, so the code below uses next, not typed.
    const auto next = draftAfterEdit(before, std::move(typed));
    locations.setDraft(next);
    locations.setPhase(phaseAfterEdit(locations.phase()));
    // The key line is fetched when the sheet shows; choosing the key asks again if that failed.
    if (next.deviceKey && !before.deviceKey) sheetShown();
}

// QML gets a flat map without optionals: a missing path or port prompt becomes a false "Shown"
// flag with an empty text, and a missing warning becomes an empty text.
QVariantMap AddLocationViewModel::form() const {
    const auto form = locationForm(screens_.locations.draft());
    return {
        {"addressPrompt", qText(form.addressPrompt)},
        {"pathShown", form.path.has_value()},
        {"pathLabel", qText(form.path ? form.path->label : "")},
        {"pathPrompt", qText(form.path ? form.path->prompt : "")},
        {"s3Fields", form.s3Fields},
        {"portShown", form.portPrompt.has_value()},
        {"portPrompt", qText(form.portPrompt.value_or(""))},
        {"identity", form.identity},
        {"accessPicker", form.accessPicker},
        {"credentials", form.credentials},
        {"userLabel", qText(form.user.label)},
        {"userPrompt", qText(form.user.prompt)},
        {"passwordLabel", qText(form.password.label)},
        {"passwordPrompt", qText(form.password.prompt)},
        {"deviceKeySwitch", form.deviceKeySwitch},
        {"keyBlock", form.keyBlock},
        {"warning", qText(form.warning.value_or(""))},
    };
}

QString AddLocationViewModel::explanation() const { return qText(locationExplanation(tvName(screens_))); }
QString AddLocationViewModel::addTitle() const { return qText(addButtonTitle(tvName(screens_))); }

bool AddLocationViewModel::requestsEnabled() const {
    const auto& locations = screens_.locations;
    // The ui:: qualifier is needed: without it the name would find this method, which takes no
    // arguments, and hide the free function.
    return ui::requestsEnabled(screens_.app.selectedTV().has_value(), locations.phase(),
                               locations.draft().isComplete());
}

bool AddLocationViewModel::working() const {
    return screens_.locations.phase().which == LocationsModel::Phase::Case::working;
}

// The text is empty when the phase has no result line; resultSuccess is false then too, so false
// alone does not mean that a request failed.
QString AddLocationViewModel::resultText() const {
    const auto line = resultLine(screens_.locations.phase());
    return qText(line ? line->text : "");
}

bool AddLocationViewModel::resultSuccess() const {
    const auto line = resultLine(screens_.locations.phase());
    return line && line->success;
}

QString AddLocationViewModel::trustTitle() const {
    const auto prompt = screens_.locations.trust();
    return prompt ? qText(trustAlert(*prompt).title) : QString();
}

QString AddLocationViewModel::trustMessage() const {
    const auto prompt = screens_.locations.trust();
    return prompt ? qText(trustAlert(*prompt).message) : QString();
}

// False both without a prompt and for a prompt that may only be read and dismissed.
bool AddLocationViewModel::canTrust() const {
    const auto prompt = screens_.locations.trust();
    return prompt && trustAlert(*prompt).canTrust;
}

// Does nothing while no TV is selected, since the key belongs to a particular TV.
void AddLocationViewModel::sheetShown() {
    if (const auto tv = screens_.app.selectedTV()) screens_.locations.loadDeviceKey(*tv);
}

void AddLocationViewModel::submit(bool test) {
    const auto tv = screens_.app.selectedTV();
    // The check is repeated here because QML can call test() or add() whatever state the buttons
    // are in. Testing tv as well guards the dereference below.
    if (!tv || !requestsEnabled()) return;
    screens_.locations.submitLocation(*tv, test, std::nullopt);
}

void AddLocationViewModel::test() { submit(true); }
void AddLocationViewModel::add() { submit(false); }

// Closing also drops an open trust prompt and returns the phase to idle, so the next opening does
// not start with an old alert or result.
void AddLocationViewModel::cancel() {
    auto& locations = screens_.locations;
    locations.setIsAdding(false);
    locations.setTrust(std::nullopt);
    locations.setPhase(LocationsModel::Phase::idle());
}

void AddLocationViewModel::trust() {
    auto& locations = screens_.locations;
    const auto tv = screens_.app.selectedTV();
    const auto prompt = locations.trust();
    if (!tv || !prompt) return;
    // An empty fingerprint names no key the user saw: nothing to trust.
    if (prompt->fingerprint.empty()) return;
    // Only the TV is passed, so the prompt must still be in the model at this point; clearing it
    // first would take away what the user agreed to.
    locations.trustShownPrompt(*tv);
}

void AddLocationViewModel::dismissTrust() { screens_.locations.setTrust(std::nullopt); }

void AddLocationViewModel::copyKey() {
    // Without a key line the clipboard keeps what it had, rather than being overwritten with an
    // empty text.
    if (const auto line = screens_.locations.deviceKeyLine()) screens_.clipboard.setText(*line);
}

}  // namespace velmora::ui
