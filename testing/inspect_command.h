#pragma once

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "base/process_runner.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace velmora::test_support {

struct InspectRun {
    int status = -1;
    std::string output;
};

// Runs the developer command of this build with `arguments`, no shell in
// between; `environment` (NAME=value ...) is added through env. Its error
// output is copied to the test's log.
inline InspectRun runInspect(std::vector<std::string> arguments, const std::vector<std::string>& environment = {}) {
    std::string executable = VELMORA_INSPECT;
    if (!environment.empty()) {
        arguments.insert(arguments.begin(), executable);
        arguments.insert(arguments.begin(), environment.begin(), environment.end());
        executable = "/usr/bin/env";
    }
    const ProcessRunner::Output output = runAwaitable(ProcessRunner::runTool(executable, std::move(arguments)));
    std::cerr << output.stderrBytes;
    return {output.status, output.stdoutBytes};
}

// The same with `input` on its standard input, through a shell that gets the paths as
// its own arguments.
inline InspectRun runInspectWithInput(const std::vector<std::string>& arguments, const std::string& input,
                                      const std::vector<std::string>& environment = {}) {
    TemporaryFolder folder;
    const auto file = folder.write("input.txt", input);
    std::vector<std::string> shell{"-c", "input=\"$1\"; shift; exec \"$0\" \"$@\" <\"$input\"", "/usr/bin/env",
                                   file.string()};
    shell.insert(shell.end(), environment.begin(), environment.end());
    shell.push_back(VELMORA_INSPECT);
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    const ProcessRunner::Output output = runAwaitable(ProcessRunner::runTool("/bin/sh", std::move(shell)));
    std::cerr << output.stderrBytes;
    return {output.status, output.stdoutBytes};
}

// The JSON lines the command printed.
inline std::vector<nlohmann::json> jsonLines(const std::string& output) {
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    for (auto end = output.find('\n'); end != std::string::npos; end = output.find('\n', start)) {
        lines.push_back(nlohmann::json::parse(output.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// The values of `key` in the lines that have it, in order.
inline std::vector<nlohmann::json> linesWith(const std::vector<nlohmann::json>& lines, const std::string& key) {
    std::vector<nlohmann::json> found;
    for (const auto& line : lines)
        if (line.contains(key)) found.push_back(line[key]);
    return found;
}

}  // namespace velmora::test_support
