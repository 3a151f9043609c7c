#pragma once

// The OpenSubtitles sheet's rules: the explanation, the API key section, the sign-in
// button and the failure line.
//
//   subtitlesForm(draft, account, phase, "Den").signInTitle   // "Sign In on Den"

#include <optional>
#include <string>

#include "model/locations_model.h"
#include "model/screen_values.h"

namespace velmora::ui {

struct SubtitlesForm {
    std::string explanation;
    bool apiKeyShown = false;
    std::string apiKeyPlaceholder;  // "Key" or "Empty keeps the one saved"
    std::string signInTitle;
    bool working = false;
    bool signInEnabled = false;
    std::optional<std::string> failure;
    bool operator==(const SubtitlesForm&) const = default;
};
SubtitlesForm subtitlesForm(const OpenSubtitlesDraft& draft, const std::optional<OpenSubtitlesState>& account,
                            const LocationsModel::Phase& phase, const std::optional<std::string>& tvName);

}  // namespace velmora::ui
