/*
 * Decides the link window's status line, whether a link can be sent, and what the field starts
 * with. normalizedLinkURL is the common test of what counts as a web address.
 */
#include "ui/present/link_window.h"

#include "model/app_model.h"
#include "model/screen_values.h"

namespace velmora::ui {

std::string linkTargetLine(const std::optional<AppleTV>& selected, const std::vector<AppleTV>& tvs) {
    const auto target = playTarget(selected, tvs);
    return target ? "Plays on " + target->name : "No Apple TV found yet";
}

LinkStatus linkStatus(const std::string& text, const std::optional<AppleTV>& selected,
                      const std::vector<AppleTV>& tvs) {
    // Empty text is not an error: an untouched field shows the target line instead of the warning.
    if (!text.empty() && !normalizedLinkURL(text))
        return {.invalid = true, .symbol = "exclamationmark.triangle", .text = "That isn't an http or https address."};
    return {.invalid = false, .symbol = "appletv", .text = linkTargetLine(selected, tvs)};
}

bool canPlayLink(const std::string& text, const std::vector<AppleTV>& tvs) {
    return !tvs.empty() && normalizedLinkURL(text).has_value();
}

std::optional<std::string> linkPrefill(const std::string& fieldText, const std::string& clipboardText) {
    if (!fieldText.empty() || !normalizedLinkURL(clipboardText)) return std::nullopt;
    // The clipboard text is returned trimmed, not in its normalized form, so the field shows what
    // was copied.
    return std::string(trimmedWhiteSpaceAndLineBreaks(clipboardText));
}

}  // namespace velmora::ui
