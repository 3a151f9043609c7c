/*
 * Prints the shared hardware support record as indented JSON, ignores its arguments and ends with
 * status 0.
 */
#include <iostream>

#include "tools/inspect/command.h"
#include "transcode/hardware_support.h"

namespace {

int runHardware(const std::vector<std::string>&) {
    std::cout << nlohmann::json(velmora::sharedHardwareSupport()).dump(2) << '\n';
    return 0;
}

const velmora::inspect::Registration hardwareCommand{"hardware", "", runHardware};

}  // namespace
