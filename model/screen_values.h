#pragma once

// The values of the services below the model that the screens show as the model hands
// them on: the devices using the server, the transcode sessions, the tools, the
// hardware, the browser of Apple TVs and the records of the Velmora app's locations;
// and the rules for what the user types (a link, a form's text). Screens include this,
// not the services' headers.

#include "media/codec_display_name.h"
#include "media/ffmpeg_tools.h"
#include "media/link_normalize.h"
#include "media/link_title.h"
#include "media/media_summary.h"
#include "server/client_tracker.h"
#include "transcode/hardware_support.h"
#include "transcode/managed_session.h"
#include "tv/form_text.h"
#include "tv/server_records.h"
#include "tv/source_kind.h"
#include "tv/stream_records.h"
#include "tv/tv_browser.h"
