#pragma once

#include <string>
#include <vector>

namespace velmora {

// The names by which this computer is reached on the local network, in ASCII
// lower case: the host name, its first label (the name DNS-SD announces),
// and each of those with ".local". Empty when the host name is unknown.
std::vector<std::string> thisComputerHostNames();

}  // namespace velmora
