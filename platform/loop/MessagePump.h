#pragma once

#include "../Export.h"

namespace platform {

// Handles every pending event, then returns.
PLATFORM_API void processMessages();
// Sleeps until at least one event arrives and handles it (no busy spinning).
PLATFORM_API void waitForEvent();

} // namespace platform
