#pragma once

// The values of the services below the model that the screens show as the model hands
// them on: the devices using the server, the transcode sessions, the tools, the
// hardware and the browser of Apple TVs. Screens include this, not the services' headers.

#include "media/codec_display_name.h"
#include "media/ffmpeg_tools.h"
#include "media/media_summary.h"
#include "server/client_tracker.h"
#include "transcode/hardware_support.h"
#include "transcode/managed_session.h"
#include "tv/tv_browser.h"
