/*
 * Derives what the add-stream sheet shows from the draft, and adjusts the draft after an edit.
 * `streamForm` picks one of two sets of texts by the draft's type, then decides on the sign-in
 * fields and the warning. Edits go through `streamDraftAfterEdit`, while `streamRequestsEnabled`
 * combines the Apple TV, the phase and the draft's completeness for the buttons.
 */
#include "ui/present/stream_form.h"

#include <algorithm>
#include <cctype>

#include "ui/present/location_form.h"

namespace velmora::ui {

StreamForm streamForm(const StreamDraft& draft, const std::optional<std::string>& tvName) {
    const std::string tv = tvName.value_or("the Apple TV");
    StreamForm form;
    if (draft.tvheadend) {
        form.title = "Add a Tvheadend Server";
        form.explanation =
            "Velmora on " + tv + " finds the server, reads its channels and what's on, and adds them to Streams.";
        form.sectionHeader = "Server";
        form.addressPrompt = "tvheadend.local or http://tvheadend.local:9981";
        form.signInFooter =
            "Only if the server asks for one: a Tvheadend user with streaming rights. The Apple TV keeps "
            "the password in its keychain.";
        form.userPrompt = "Optional";
        form.passwordPrompt = "Optional";
    } else {
        form.title = "Add a Stream";
        form.explanation = "Velmora on " + tv +
                           " opens the address, asks for a sign-in if the server wants one, and adds it to Streams.";
        form.sectionHeader = "Stream";
        form.addressPrompt = "https://server/live/master.m3u8";
        form.signInFooter =
            "The server asks for a user name and password. The Apple TV keeps the password in its keychain.";
        form.userPrompt = "Name";
        form.passwordPrompt = "Password";
    }
    // A Tvheadend draft shows the sign-in fields even with its own switch off, since they are
    // optional there.
    form.signIn = draft.signIn || draft.tvheadend;
    // A password left in the draft while the fields are hidden raises no warning.
    if (form.signIn && !draft.password.empty()) {
        std::string lower = draft.address;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!lower.starts_with("https://")) {
            form.warning = "Over http:// nothing is encrypted. Use an https:// address if the server has one.";
        }
    }
    return form;
}

bool streamRequestsEnabled(bool hasTV, const LocationsModel::Phase& phase, const StreamDraft& draft) {
    return requestsEnabled(hasTV, phase, isStreamDraftComplete(draft));
}

StreamDraft streamDraftAfterEdit(const StreamDraft& before, StreamDraft typed) {
    // Credentials are looked for only when the address itself changed, so editing another field
    // leaves the typed draft as it is.
    if (typed.address != before.address) takeCredentialsFromURL(typed);
    return typed;
}

}  // namespace velmora::ui
