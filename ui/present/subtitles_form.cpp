/*
 * Derives the OpenSubtitles sheet's texts and button states from the draft, the account, the
 * request's phase and the Apple TV's name.
 */
#include "ui/present/subtitles_form.h"

namespace velmora::ui {

SubtitlesForm subtitlesForm(const OpenSubtitlesDraft& draft, const std::optional<OpenSubtitlesState>& account,
                            const LocationsModel::Phase& phase, const std::optional<std::string>& tvName) {
    using Case = LocationsModel::Phase::Case;
    // Without an account both flags are false, so the key section stays hidden.
    const bool asks = account && account->asksForAPIKey;
    const bool needs = account && account->needsAPIKey;
    SubtitlesForm form;
    form.explanation = "Velmora on " + tvName.value_or("the Apple TV") +
                       " signs in to OpenSubtitles with it and keeps it only if OpenSubtitles accepts it.";
    form.apiKeyShown = asks;
    form.apiKeyPlaceholder = needs ? "Key" : "Empty keeps the one saved";
    form.signInTitle = "Sign In on " + tvName.value_or("Apple TV");
    form.working = phase.which == Case::working;
    // The button needs an idle phase, a named Apple TV and a draft that can be submitted; `asks`
    // tells that last check whether the key section is part of the form.
    form.signInEnabled = !form.working && tvName.has_value() && canSubmitOpenSubtitles(draft, asks);
    if (phase.which == Case::failed) form.failure = phase.message;
    return form;
}

}  // namespace velmora::ui
