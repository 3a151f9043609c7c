#pragma once

#include <iostream>
#include <string>
#include <vector>

#include "base/process_runner.h"
#include "testing/run_awaitable.h"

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

}  // namespace velmora::test_support
