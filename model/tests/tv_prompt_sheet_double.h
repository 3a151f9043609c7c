#pragma once

// Stands in for the sheet that shows a TVAccess prompt: it follows the prompt and
// keeps every value it was shown, in order.

#include <optional>
#include <vector>

#include "model/tv_access.h"

namespace velmora::test_support {

class TVPromptSheetDouble {
public:
    explicit TVPromptSheetDouble(TVAccess& access)
        : access_(access), token_(access.observe([this](TVAccess::Change) { shown.push_back(access_.prompt()); })) {}

    std::vector<std::optional<TVPrompt>> shown;

private:
    TVAccess& access_;
    ObservationToken token_;
};

}  // namespace velmora::test_support
