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

// The window message of the host protocol, registered by this name by host and module alike.
inline constexpr char ModuleMessageName[] = "Orvane";

// The commands of the protocol message (its wParam; lParam carries the value). The module
// also sends CommandShow to every top-level window when the user asks to change windows.
enum ModuleCommand : int {
    CommandClose = 0,   // close, then destroy the window
    CommandLeft = 10,   // new left edge
    CommandTop = 11,    // new top edge
    CommandWidth = 12,  // new outer width
    CommandHeight = 13, // new outer height
    CommandNone = 100,  // accepted, does nothing
    CommandShow = 200,  // show the window and bring it to the front
};
