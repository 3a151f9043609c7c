#include "media/switching_rules.h"

namespace velmora {

SwitchRuleAndLayers switchRuleAndLayers(const VideoOutput& output, bool hdr10PlusSEI) {
    using enum HDRLayer;
    using Transform = VideoOutput::Transform;

    // Dolby Vision lines carry the source's HDR10+ layer between theirs and HDR10.
    auto withHDR10Plus = [hdr10PlusSEI](std::vector<HDRLayer> head, std::vector<HDRLayer> tail) {
        if (hdr10PlusSEI) head.push_back(hdr10Plus);
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };

    if (const auto& record = output.dolbyVision) {
        if (output.sampleEntry == VideoOutput::SampleEntry::dvh1 && record->profile == 5)
            return {SwitchRuleID::sw_dv5, {dolbyVision, converted, sdr}};
        if (output.transform == Transform::p7ToP81)
            return {SwitchRuleID::sw_dv7, withHDR10Plus({dolbyVision}, {hdr10, sdr})};
        if (record->compatibilityID == 2) return {SwitchRuleID::sw_dv82, {dolbyVision, sdr}};
        if (record->compatibilityID == 4) return {SwitchRuleID::sw_dv84, {dolbyVision, hlg, sdr}};
        return {SwitchRuleID::sw_dv81, withHDR10Plus({dolbyVision}, {hdr10, sdr})};
    }
    switch (output.videoRange) {
        case VideoOutput::Range::SDR:
            return {SwitchRuleID::sw_sdr, {sdr}};
        case VideoOutput::Range::HLG:
            return {SwitchRuleID::sw_hlg, {hlg, sdr}};
        case VideoOutput::Range::PQ:
            break;
    }
    if (output.transform == Transform::p7BaseLayer) return {SwitchRuleID::sw_dv7, withHDR10Plus({}, {hdr10, sdr})};
    if (hdr10PlusSEI && output.transform == Transform::copy && output.sampleEntry == VideoOutput::SampleEntry::hvc1)
        return {SwitchRuleID::sw_hdr10plus, {hdr10Plus, hdr10, sdr}};
    return {SwitchRuleID::sw_hdr10, {hdr10, sdr}};
}

VideoOutput finalizeVideoOutput(VideoOutput output, const VideoFacts& facts) {
    auto [rule, layers] = switchRuleAndLayers(output, facts.hasHDR10PlusSEI);
    output.switchRule = rule;
    output.layers = std::move(layers);
    return output;
}

}  // namespace velmora
