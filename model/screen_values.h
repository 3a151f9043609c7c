#pragma once

// The values of the services below the model that the screens show as the model hands
// them on: the devices using the server, the transcode sessions, the tools, the
// hardware and the browser of Apple TVs; and the rules for what the user types (a
// link, a form's text). Screens include this, not the services' headers.

#include "media/ffmpeg_tools.h"
#include "media/link_normalize.h"
#include "media/link_title.h"
#include "media/media_summary.h"
#include "server/client_tracker.h"
#include "transcode/hardware_support.h"
#include "transcode/managed_session.h"
#include "tv/form_text.h"
#include "tv/tv_browser.h"
