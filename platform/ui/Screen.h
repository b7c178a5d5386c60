#pragma once

#include "platform/Export.h"

#include <optional>

namespace platform {

// Horizontal pixels per inch of the screen.
PLATFORM_API int screenDpiX();
PLATFORM_API void setScreenDpiX(std::optional<int> dpi); // tests

} // namespace platform
