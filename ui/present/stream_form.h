#pragma once

// The add-stream sheet's rules: the texts that follow the type picker, when the sign-in
// fields show, the http warning, and the buttons.
//
//   streamForm(draft, "Den").title     // "Add a Stream" or "Add a Tvheadend Server"
//   streamDraftAfterEdit(old, typed)   // credentials taken out of a changed address

#include <optional>
#include <string>

#include "model/locations_model.h"
#include "model/screen_values.h"

namespace velmora::ui {

struct StreamForm {
    std::string title;
    std::string explanation;
    std::string sectionHeader;  // "Server" or "Stream"
    std::string addressPrompt;
    bool signIn = false;  // the "Sign In" section
    std::string signInFooter;
    std::string userPrompt;
    std::string passwordPrompt;
    std::optional<std::string> warning;
    bool operator==(const StreamForm&) const = default;
};
StreamForm streamForm(const StreamDraft& draft, const std::optional<std::string>& tvName);

bool streamRequestsEnabled(bool hasTV, const LocationsModel::Phase& phase, const StreamDraft& draft);
// The draft the model keeps for what the user typed: a changed address gives up its sign-in.
StreamDraft streamDraftAfterEdit(const StreamDraft& before, StreamDraft typed);

}  // namespace velmora::ui
