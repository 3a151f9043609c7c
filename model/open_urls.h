#pragma once

// What the program plays of the texts another start or the share hand-off
// program handed over: each text on its own, in order.
//   - a play link: its "path" as a file, else its "url" through
//     `normalizedLinkURL`;
//   - a "file:" URL or an absolute path: that file;
//   - anything else, a bare http(s) link included, is skipped.
// Any local program can hand texts over, and a web page can open a play link
// behind the browser's prompt: a file counts only when it is an existing
// regular file (a link to one included), so a folder, a device, a FIFO or a
// missing path is never served. Skipped texts leave no word.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/send_routing.h"

namespace velmora {

// Whether the path names an existing regular file; a seam for tests.
using RegularFileCheck = std::function<bool(const std::filesystem::path&)>;
bool isExistingRegularFile(const std::filesystem::path& file);

std::vector<SendSource> openURLs(std::span<const std::string> texts,
                                 const RegularFileCheck& isRegularFile = isExistingRegularFile);

}  // namespace velmora
