#include "media/link_redact.h"

#include <boost/url/url.hpp>

namespace velmora {

std::string linkForLog(boost::urls::url_view link) {
    boost::urls::url copy(link);
    copy.remove_userinfo();
    return std::string(copy.buffer());
}

}  // namespace velmora
