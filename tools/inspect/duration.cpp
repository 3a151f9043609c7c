/*
 * Prints each argument, read as seconds, through formatDuration on its own line; words are handled
 * in order, so the lines before a bad one are already out.
 */
#include <iostream>
#include <stdexcept>

#include "media/media_summary.h"
#include "tools/inspect/command.h"

namespace {

int runDuration(const std::vector<std::string>& args) {
    for (const auto& text : args) {
        std::size_t used = 0;
        const double seconds = std::stod(text, &used);
        if (used != text.size()) throw std::invalid_argument("not a number: " + text);
        std::cout << velmora::formatDuration(seconds) << '\n';
    }
    return 0;
}

const velmora::inspect::Registration durationCommand{"duration", "SECONDS...", runDuration};

}  // namespace
