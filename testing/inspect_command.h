#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace velmora::test_support {

struct InspectRun {
    int status = -1;
    std::string output;
};

// Runs the developer command of this build through the shell: `arguments`
// are shell words that the caller quotes; `environment` is put in front
// (NAME='value' ...). Standard error passes through to the test's log.
inline InspectRun runInspect(const std::string& arguments, const std::string& environment = {}) {
    const std::string command = environment + " '" + VELMORA_INSPECT + "' " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    InspectRun run;
    std::array<char, 4096> buffer;
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), read);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace velmora::test_support
