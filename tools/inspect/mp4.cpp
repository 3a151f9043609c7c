/*
 * Reads a whole MP4 file into memory and prints one finding about it as indented JSON: its codec,
 * its segment index or its decode time. runMP4 picks the printer by the first word and the number
 * of words, and the printer passes the bytes to a media parser. A finding that is absent prints as
 * null and gives exit status 1, so a script can tell it from a word error, which gives 2.
 */
#include <nlohmann/json.hpp>

#include <charconv>
#include <iostream>
#include <stdexcept>

#include "base/atomic_file.h"
#include "media/mp4_fragment.h"
#include "media/mp4_sample_entry.h"
#include "tools/inspect/command.h"

namespace velmora::inspect {
namespace {

std::vector<std::uint8_t> readBytes(const std::string& path) {
    const auto contents = readFile(path);
    if (!contents) throw std::runtime_error("cannot read " + path);
    return {contents->begin(), contents->end()};
}

std::int64_t parseOffset(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that doesn't fit, so the end check is what refuses
    // "12x", where the value would be 12. "-1" does parse and is refused by the sign; a number too
    // large for 64 bits sets the error.
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
        throw std::invalid_argument("BASE must be a byte offset: " + text);
    }
    return value;
}

template <typename T>
nlohmann::ordered_json optionalJSON(const std::optional<T>& value) {
    // Keeps the key in the output with null as its value, rather than leaving it out.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

int printCodec(const std::vector<std::uint8_t>& bytes) {
    const auto entry = sampleEntryType(bytes);
    const auto codec = mp4CodecString(bytes);
    nlohmann::ordered_json out;
    out["sampleEntry"] = entry ? nlohmann::ordered_json(entry->type) : nlohmann::ordered_json(nullptr);
    out["codec"] = optionalJSON(codec);
    out["parameterSets"] = configHasParameterSets(bytes);
    std::cout << out.dump(2) << '\n';
    // The status depends on the codec string alone: a known sample entry without one still exits
    // 1, after the JSON has been printed.
    return codec ? 0 : 1;
}

int printSegmentIndex(const std::vector<std::uint8_t>& bytes, std::int64_t baseOffset) {
    const auto index = parseSegmentIndex(bytes, baseOffset);
    if (!index) {
        std::cout << "null\n";
        return 1;
    }
    nlohmann::ordered_json out;
    out["timescale"] = index->timescale;
    out["earliestPresentationTime"] = index->earliestPresentationTime;
    out["references"] = nlohmann::ordered_json::array();
    for (const auto& reference : index->references) {
        out["references"].push_back({{"first", reference.byteRange.first},
                                     {"last", reference.byteRange.last},
                                     {"duration", reference.duration}});
    }
    std::cout << out.dump(2) << '\n';
    return 0;
}

int printDecodeTime(const std::vector<std::uint8_t>& bytes) {
    const auto time = baseMediaDecodeTime(bytes);
    nlohmann::ordered_json out;
    out["baseMediaDecodeTime"] = optionalJSON(time);
    std::cout << out.dump(2) << '\n';
    return time ? 0 : 1;
}

int runMP4(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "codec") return printCodec(readBytes(args[1]));
    if ((args.size() == 2 || args.size() == 3) && args[0] == "sidx") {
        // Without BASE the parser gets offset 0. A bad BASE throws, and main reports it with
        // status 1.
        return printSegmentIndex(readBytes(args[1]), args.size() == 3 ? parseOffset(args[2]) : 0);
    }
    if (args.size() == 2 && args[0] == "tfdt") return printDecodeTime(readBytes(args[1]));
    std::cerr << "usage: velmora-inspect mp4 codec FILE | sidx FILE [BASE] | tfdt FILE\n";
    return 2;
}

const Registration mp4Command{"mp4", "codec FILE | sidx FILE [BASE] | tfdt FILE (exit 1 when absent)", runMP4};

}  // namespace
}  // namespace velmora::inspect
