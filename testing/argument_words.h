#pragma once

// Expected ffmpeg argument lists of the transcode tests, written as text.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test_support {

using Arguments = std::vector<std::string>;

// The blank-separated words of `text`, one argument each.
inline Arguments words(std::string_view text) {
    std::istringstream stream{std::string(text)};
    Arguments arguments;
    for (std::string word; stream >> word;) arguments.push_back(word);
    return arguments;
}

inline Arguments operator+(Arguments left, const Arguments& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// One HLS output of a run into `folder`, files named after `base` ("r2_v").
inline Arguments hlsOutputWords(const std::string& folder, const std::string& base, const std::string& chunk) {
    return words(
        "-fflags +bitexact -output_ts_offset 10.000 -avoid_negative_ts disabled -max_muxing_queue_size 4096 "
        "-f hls -hls_time " +
        chunk + " -hls_segment_type fmp4 -hls_fmp4_init_filename " + base +
        "_init.mp4 -start_number 0 -hls_list_size 0 -hls_flags temp_file -hls_segment_options "
        "use_editlist=0:avoid_negative_ts=disabled:movflags=+frag_discont -hls_segment_filename " +
        folder + "/" + base + "_%d.m4s " + folder + "/" + base + ".m3u8");
}

}  // namespace velmora::test_support
