#pragma once

#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"
