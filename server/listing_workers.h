#pragma once

#include <boost/asio/any_io_executor.hpp>

namespace velmora {

namespace asio = boost::asio;

// Threads for the work of folder listings: reading a folder, probing its
// videos, sorting and writing its entries, which for a large folder takes
// seconds. Run there, listings of different folders go on side by side and
// never hold a connection thread, so a file request never waits behind one.
// Process-wide and never stopped.
asio::any_io_executor listingWorkers();

}  // namespace velmora
