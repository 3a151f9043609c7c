/*
 * Parses a WebVTT file and prints either its cues as a JSON array or the text of one time slot.
 * Both forms share the same parse; the number of arguments picks the output.
 */
#include "transcode/webvtt.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "tools/inspect/command.h"

namespace velmora::inspect {
namespace {

double secondsArgument(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it can't use, so the end is compared too:
    // "1.5s" would otherwise pass as 1.5. It ignores the locale, so the decimal sign is always a
    // point.
    if (error != std::errc() || end != text.data() + text.size()) throw std::invalid_argument("not a number: " + text);
    return value;
}

// webvtt FILE: the cues as [{"start", "end", "text"}].
// webvtt FILE START END OFFSET: the WebVTT text of that slot, byte for byte.
int runWebVTT(const std::vector<std::string>& args) {
    if (args.size() != 1 && args.size() != 4) throw std::invalid_argument("webvtt takes FILE [START END OFFSET]");
    // Opened as binary so that line endings reach the parser as they are stored.
    std::ifstream stream(args[0], std::ios::binary);
    if (!stream) throw std::runtime_error("can't read " + args[0]);
    const std::string text(std::istreambuf_iterator<char>(stream), {});
    const WebVTT track = parseWebVTT(text);
    if (args.size() == 4) {
        std::cout << vttSegmentText(track.cues, secondsArgument(args[1]), secondsArgument(args[2]),
                                    secondsArgument(args[3]));
        return 0;
    }
    nlohmann::json cues = nlohmann::json::array();
    for (const auto& cue : track.cues) cues.push_back({{"start", cue.start}, {"end", cue.end}, {"text", cue.text}});
    std::cout << cues.dump(2) << '\n';
    return 0;
}

const Registration webvttCommand{"webvtt", "FILE [START END OFFSET]", runWebVTT};

}  // namespace
}  // namespace velmora::inspect
