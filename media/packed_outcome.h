#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "media/probe_outcome.h"

namespace velmora {

// Keeps many probe outcomes small in memory: each one packed into a few
// bytes of numbers, its texts (codec names, verdicts, traces, titles) kept
// once per packer and named by number. A store of a large library repeats
// the same few dozen texts in nearly every entry. Not thread-safe: the probe
// cache uses it on its own strand only.
class OutcomePacker {
public:
    std::string pack(const ProbeOutcome& outcome);
    // `packed` must come from pack() of this packer.
    ProbeOutcome unpack(std::string_view packed) const;

    std::size_t textCount() const { return texts_.size(); }

    // A text kept once, named by number; for what the cache keeps beside packed outcomes.
    std::uint32_t textID(const std::string& text);
    const std::string& text(std::uint32_t id) const { return texts_[id]; }

private:
    std::deque<std::string> texts_;  // a deque: the views in ids_ stay valid as it grows
    std::unordered_map<std::string_view, std::uint32_t> ids_;
};

}  // namespace velmora
