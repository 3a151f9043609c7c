#pragma once

// The add-location sheet's rules: per kind, the fields shown with their labels and
// prompts; the warning under a password; the result line; the buttons; the trust alert;
// and the two reactions to an edit (a result goes, a pasted URL is absorbed).
//
//   auto form = locationForm(draft);   // form.portPrompt == "Default 445" for smb
//   credentialWarning(draft)           // the http or FTP warning, only with a password
//   draftAfterEdit(old, typed)         // absorbs the address only when it changed

#include <optional>
#include <string>
#include <vector>

#include "model/location_draft.h"
#include "model/locations_model.h"
#include "ui/present/location_rows.h"

namespace velmora::ui {

struct FieldTexts {
    std::string label;
    std::string prompt;
    bool operator==(const FieldTexts&) const = default;
};

// What the form shows for one draft.
struct LocationForm {
    std::string addressPrompt;
    std::optional<FieldTexts> path;         // smb, nfs, ftp, ftps, sftp, s3
    bool s3Fields = false;                  // "Region" and the path-style switch
    std::optional<std::string> portPrompt;  // "Default 445"; none: no port field
    bool identity = false;                  // nfs: "Identity" in place of "Sign In"
    bool accessPicker = false;              // "Sign In" / "Guest"
    bool credentials = false;               // user, password or key, warning
    FieldTexts user;
    FieldTexts password;
    bool deviceKeySwitch = false;  // sftp
    bool keyBlock = false;         // sftp with the Apple TV's key: in place of the password
    std::optional<std::string> warning;
    bool operator==(const LocationForm&) const = default;
};
LocationForm locationForm(const LocationDraft& draft);

struct KindChoice {
    SourceKind kind;
    std::string title;
    std::string symbol;
    bool mediaServer = false;  // the "Media servers" group, else "File servers"
};
// The type picker's items, file servers first.
std::vector<KindChoice> kindChoices();

std::string addressPrompt(SourceKind kind);
// The port used when none is typed; none for the kinds without a port field.
std::optional<int> defaultPort(SourceKind kind);
// Kinds whose "Access" may be "Guest".
bool guestCapable(SourceKind kind);
// The http warning or the FTP warning; none without a password.
std::optional<std::string> credentialWarning(const LocationDraft& draft);

// "Velmora on Den connects to it, …"; "the Apple TV" without a TV.
std::string locationExplanation(const std::optional<std::string>& tvName);
// "Add to Den"; "Add to Apple TV" without a TV.
std::string addButtonTitle(const std::optional<std::string>& tvName);
// "Test Connection"/"Test" and the add button: a TV, a usable draft, nothing under way.
bool requestsEnabled(bool hasTV, const LocationsModel::Phase& phase, bool complete);

// The green or red line under a form; none while idle or working.
struct ResultLine {
    std::string text;
    bool success = false;
    bool operator==(const ResultLine&) const = default;
};
std::optional<ResultLine> resultLine(const LocationsModel::Phase& phase);

// An edit of the form: a shown result describes the old form, so it goes.
LocationsModel::Phase phaseAfterEdit(const LocationsModel::Phase& phase);
// The draft the model keeps for what the user typed: a changed address is absorbed.
LocationDraft draftAfterEdit(const LocationDraft& before, LocationDraft typed);
// The type picker: the kind, and the port field emptied.
LocationDraft draftWithKind(LocationDraft draft, SourceKind kind);

struct TrustAlert {
    std::string title;
    std::string message;
    // Without a fingerprint there is nothing the user saw to trust: only "Cancel".
    bool canTrust = false;
    bool operator==(const TrustAlert&) const = default;
};
TrustAlert trustAlert(const LocationsModel::TrustPrompt& prompt);

}  // namespace velmora::ui
