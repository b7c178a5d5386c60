#pragma once

#include "../Export.h"

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <vector>

class QObject;

namespace platform {

using HWND = quintptr;
constexpr HWND HWND_BROADCAST = 0xFFFF;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WndProcFn = std::function<LRESULT(unsigned msg, WPARAM wParam, LPARAM lParam)>;

// Ids from 0xC000 up; the same name gives the same id within the process. 0 on failure.
PLATFORM_API unsigned RegisterWindowMessage(const char* name);

// Enters a top-level window into the window table. Messages reach wndProc on the thread that
// owns `owner`. Never returns HWND_BROADCAST or 0.
PLATFORM_API HWND registerWindow(QObject* owner, WndProcFn wndProc);
PLATFORM_API void unregisterWindow(HWND window);
PLATFORM_API bool isWindow(HWND window);
// Every window of the table, in the order they were entered.
PLATFORM_API std::vector<HWND> windowList();

// Synchronous: on the owner thread the window procedure runs at once; from another thread the
// call is delivered to the owner thread and waits for it. HWND_BROADCAST reaches every window of
// the table. An unknown window answers 0.
PLATFORM_API LRESULT SendMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam);

} // namespace platform
