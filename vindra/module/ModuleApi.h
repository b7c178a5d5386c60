#pragma once

// The five entry points as the host sees them.
extern "C" {
typedef int (*ModulNrFn)();
typedef int (*ModulSaveChangesFn)();
typedef int (*ModulChangedFn)();
typedef int (*ModulFreeFn)();
typedef int (*ModulCreateFn)(int left, int top, int width, int height, int hostOsIndex,
                             int languageId, const char* caption, const char* hint,
                             unsigned validOsMask, int helpTopicId);
}
