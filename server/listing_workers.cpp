#include "server/listing_workers.h"

#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace velmora {

asio::any_io_executor listingWorkers() {
    // Never destroyed: a listing may still run when main() returns. At least
    // four, so a few listings at once run side by side on a small machine too.
    static auto* workers = new asio::thread_pool(std::max(std::thread::hardware_concurrency(), 4u));
    return workers->get_executor();
}

}  // namespace velmora
