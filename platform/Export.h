#pragma once

// The platform library is shared between host and module; only what is marked here is visible.
#define PLATFORM_API __attribute__((visibility("default")))
