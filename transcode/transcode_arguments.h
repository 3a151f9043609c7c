#pragma once

// The ffmpeg command lines of a transcode, argument by argument, without the
// program itself.
//
// A run (runArguments) decodes the source from the start of one slot to its
// end and writes one HLS output of fragmented-MP4 chunks per stream into the
// session folder, under names scoped to the run: "r<run>_<stream>_init.mp4",
// "r<run>_<stream>_<n>.m4s" (each named only once complete) and
// "r<run>_<stream>.m3u8" (read by nobody). Stream names are "v" and "a<k>".
// Output timestamps are source times plus the plan's timeline offset; every
// slot start is a key frame, so each video chunk holds exactly one slot.
//
// The subtitle extraction (subtitleArguments) writes every planned subtitle
// track as "sub<k>.vtt" in the session folder, cue times on the source's
// timeline.
//
// Sources are file URLs or http(s) links; any other scheme throws
// UnsupportedSourceError. Everything here is pure.

#include <boost/url/url_view.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcode/transcode_plan.h"

namespace velmora {

// The options of run `runID` from slot `startSlot` (0 ≤ startSlot <
// segmentCount, else std::out_of_range). `hardwareDecode` is the session's
// current choice; it decodes through VA-API on `renderNode` when one is given.
// A ".m3u8" source (the stream relay's own playlist) is read without "-ss":
// on fragmented-MP4 HLS any input seek makes ffmpeg decode nothing, so such
// runs start at slot 0.
std::vector<std::string> runArguments(const TranscodePlan& plan, boost::urls::url_view source,
                                      const std::filesystem::path& folder, std::int64_t runID, std::int64_t startSlot,
                                      bool hardwareDecode,
                                      const std::optional<std::filesystem::path>& renderNode = std::nullopt);

// The encoder options of the plan's video: libx264 or libx265.
std::vector<std::string> encoderArguments(const TranscodePlan::Video& video);

// The options and file names of one HLS output of run `runID` for stream
// `streamName`, cutting at the first key frame after `chunkDuration` seconds.
std::vector<std::string> hlsOutputArguments(const TranscodePlan& plan, const std::filesystem::path& folder,
                                            std::int64_t runID, std::string_view streamName, double chunkDuration);

std::vector<std::string> subtitleArguments(const TranscodePlan& plan, boost::urls::url_view source,
                                           const std::filesystem::path& folder);

// The source's path ends in ".m3u8", in any case.
bool isPlaylistSource(boost::urls::url_view source);

}  // namespace velmora
