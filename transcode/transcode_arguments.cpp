/*
 * Builds ffmpeg command lines as lists of separate arguments, for a transcode run and for subtitle
 * extraction. Order carries meaning: ffmpeg applies options to the next input or output named, so
 * input options come before inputArguments, and an output's options come before its file name. A
 * run has a single input followed by one HLS output for the video and one per audio track, and
 * hlsOutputArguments closes each of them with its playlist path. Options meant for several outputs
 * are therefore repeated for each. The functions keep no state and touch no files.
 */
#include "transcode/transcode_arguments.h"

#include <stdexcept>

#include "base/ascii_case.h"
#include "media/ffmpeg_tools.h"

namespace velmora {
namespace {

void append(std::vector<std::string>& arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
}

std::string inputStream(std::int64_t index) { return "0:" + std::to_string(index); }

}  // namespace

// Looks at the URL's path alone, so a query after it doesn't matter: "/live/index.M3U8?x=1" counts
// as a playlist.
bool isPlaylistSource(boost::urls::url_view source) {
    return asciiLowercased(std::string(source.path())).ends_with(".m3u8");
}

// Gives options for one output, to be placed after its -map and before its file name. Scene-cut
// key frames are turned off for both encoders, because an extra key frame would add a place where
// the HLS muxer may cut and shift the chunk numbers against the slots.
std::vector<std::string> encoderArguments(const TranscodePlan::Video& video) {
    std::vector<std::string> arguments;
    if (video.codec == TranscodePlan::Video::Codec::hevc) {
        // Without open-gop=0 the forced key frames would be CRA, not IDR, pictures;
        // without log-level=error x265 fills standard error with info lines.
        arguments = {"-c:v",         "libx265",
                     "-preset",      "ultrafast",
                     "-profile:v",   video.tenBit ? "main10" : "main",
                     "-pix_fmt",     video.tenBit ? "yuv420p10le" : "yuv420p",
                     "-tag:v",       "hvc1",
                     "-x265-params", "log-level=error:scenecut=0:open-gop=0"};
    } else {
        // veryfast, not ultrafast: ultrafast signals Constrained Baseline.
        arguments = {"-c:v",     "libx264", "-preset", "veryfast", "-profile:v",    "high",
                     "-pix_fmt", "nv12",    "-tag:v",  "avc1",     "-sc_threshold", "0"};
    }
    // libx264 ignores -maxrate without -bufsize. No B-frames; key frames only where forced.
    append(arguments, {"-b:v", std::to_string(video.bitRate), "-maxrate", std::to_string(video.maxRate), "-bufsize",
                       std::to_string(2 * video.maxRate), "-bf", "0", "-g", "100000"});
    // The buffer is twice the peak rate: a maxRate of 6000000 gives -bufsize 12000000, two seconds
    // at the peak.
    return arguments;
}

// Must come last among an output's options, since its final element is the playlist path that ends
// the output. Run 3 with stream "v" gives the base "r3_v" and chunks "r3_v_0.m4s", "r3_v_1.m4s"
// and so on. Numbers start at 0 in each run, whatever slot the run began at, so a reader must add
// the start slot to find a chunk's place in the plan.
std::vector<std::string> hlsOutputArguments(const TranscodePlan& plan, const std::filesystem::path& folder,
                                            std::int64_t runID, std::string_view streamName, double chunkDuration) {
    const std::string base = "r" + std::to_string(runID) + "_" + std::string(streamName);
    return {"-fflags",
            "+bitexact",
            "-output_ts_offset",
            threeDecimals(plan.timelineOffset),
            "-avoid_negative_ts",
            "disabled",
            "-max_muxing_queue_size",
            "4096",
            "-f",
            "hls",
            "-hls_time",
            threeDecimals(chunkDuration),
            "-hls_segment_type",
            "fmp4",
            "-hls_fmp4_init_filename",
            base + "_init.mp4",
            "-start_number",
            "0",
            "-hls_list_size",
            "0",
            "-hls_flags",
            "temp_file",
            "-hls_segment_options",
            "use_editlist=0:avoid_negative_ts=disabled:movflags=+frag_discont",
            "-hls_segment_filename",
            (folder / (base + "_%d.m4s")).string(),
            (folder / (base + ".m3u8")).string()};
}

std::vector<std::string> runArguments(const TranscodePlan& plan, boost::urls::url_view source,
                                      const std::filesystem::path& folder, std::int64_t runID, std::int64_t startSlot,
                                      bool hardwareDecode, const std::optional<std::filesystem::path>& renderNode) {
    // Checked before anything is built; a plan with no segments therefore refuses any start slot.
    if (startSlot < 0 || startSlot >= segmentCount(plan)) throw std::out_of_range("start slot outside the plan");
    const double slot = plan.segmentLength;
    std::vector<std::string> arguments{"-hide_banner", "-nostdin",  "-nostats", "-loglevel",
                                       "error",        "-progress", "pipe:1"};
    // Decoder choice is an input option and has to precede the source. Without a render node
    // ffmpeg picks the VA-API device itself.
    if (hardwareDecode) {
        append(arguments, {"-hwaccel", "vaapi"});
        if (renderNode) append(arguments, {"-hwaccel_device", renderNode->string()});
    }
    // Slot 5 of 6 s slots seeks to "30.000". With -copyts the frames keep their source times after
    // the seek instead of restarting at zero.
    if (!isPlaylistSource(source)) append(arguments, {"-ss", threeDecimals(static_cast<double>(startSlot) * slot)});
    append(arguments, {"-copyts", "-start_at_zero"});
    append(arguments, inputArguments(source));
    append(arguments, {"-map", inputStream(plan.video.sourceIndex)});
    append(arguments, encoderArguments(plan.video));
    // An expression, not a list of times: listed times are rounded to the
    // encoder's time base and land a frame early, and a long list outgrows the
    // limit on one argument. t counts from the run's start, which is a slot start.
    append(arguments, {"-force_key_frames:v", "expr:gte(t," + threeDecimals(slot) + "*n_forced)"});

    // Deinterlacing comes before scaling, because resizing a frame that still holds two fields
    // would blend their lines. Both together give, for example,
    // "bwdif=mode=send_frame,scale=1280:720".
    std::string filters;
    if (plan.video.deinterlace) filters = "bwdif=mode=send_frame";
    if (plan.video.scales) {
        if (!filters.empty()) filters += ',';
        filters += "scale=" + std::to_string(plan.video.width) + ":" + std::to_string(plan.video.height);
    }
    if (!filters.empty()) append(arguments, {"-vf", filters});
    if (plan.video.fpsCap) append(arguments, {"-fpsmax", threeDecimals(*plan.video.fpsCap)});
    if (plan.video.colorPrimaries) append(arguments, {"-color_primaries", *plan.video.colorPrimaries});
    if (plan.video.colorTransfer) append(arguments, {"-color_trc", *plan.video.colorTransfer});
    if (plan.video.colorSpace) append(arguments, {"-colorspace", *plan.video.colorSpace});
    append(arguments, {"-map_metadata", "-1", "-map_chapters", "-1"});
    // A chunk is cut at the first key frame past 1.0 s, not past the slot length. With 6 s slots
    // the key frames lie 6 s apart, so the cut still falls at 6 s, even if a key frame comes
    // slightly early.
    append(arguments, hlsOutputArguments(plan, folder, runID, "v", 1.0));

    for (std::size_t position = 0; position < plan.audio.size(); ++position) {
        const auto& audio = plan.audio[position];
        // Starts a new output: codec and metadata options given for the video don't carry over and
        // are set again below.
        append(arguments, {"-map", inputStream(audio.sourceIndex)});
        switch (audio.mode) {
            case TranscodePlan::Audio::Mode::copy:
                append(arguments, {"-c:a", "copy"});
                // AAC from a transport stream carries ADTS headers, while MP4 wants the decoder
                // configuration once in its header; this filter converts it.
                if (audio.sourceCodec == "aac") append(arguments, {"-bsf:a", "aac_adtstoasc"});
                break;
            case TranscodePlan::Audio::Mode::aac:
                append(arguments,
                       {"-c:a", "aac", "-b:a", std::to_string(audio.bitRate), "-ac", std::to_string(audio.channels)});
                break;
            case TranscodePlan::Audio::Mode::eac3:
                append(arguments, {"-c:a", "eac3", "-b:a", std::to_string(audio.bitRate), "-ac", "6"});
                break;
        }
        append(arguments, {"-map_metadata", "-1", "-map_chapters", "-1"});
        // Named by position in the plan, not by source index: audio streams 2 and 5 become "a0"
        // and "a1". Audio packets are all cut points, so here the slot length itself sets the
        // chunk length.
        append(arguments, hlsOutputArguments(plan, folder, runID, "a" + std::to_string(position), slot));
    }
    return arguments;
}

// One ffmpeg process reads the source once and writes all tracks, each as its own output. Files
// are numbered by position in plan.subtitles, and -y replaces a file left from an earlier
// extraction, as -nostdin leaves no way to answer a prompt.
std::vector<std::string> subtitleArguments(const TranscodePlan& plan, boost::urls::url_view source,
                                           const std::filesystem::path& folder) {
    std::vector<std::string> arguments{"-hide_banner", "-nostdin", "-nostats",      "-loglevel",
                                       "error",        "-copyts",  "-start_at_zero"};
    append(arguments, inputArguments(source));
    for (std::size_t position = 0; position < plan.subtitles.size(); ++position) {
        append(arguments, {"-map", inputStream(plan.subtitles[position].sourceIndex), "-c:s", "webvtt", "-f", "webvtt",
                           "-y", (folder / ("sub" + std::to_string(position) + ".vtt")).string()});
    }
    return arguments;
}

}  // namespace velmora
