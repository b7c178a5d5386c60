#pragma once

#include "../Export.h"

#include <exception>
#include <utility>

class QWidget;

namespace platform {

// The standard error box for an exception that leaves a handler.
PLATFORM_API void showException(QWidget* parent, const std::exception_ptr& error);

// Wraps a handler so that no exception crosses the event loop.
template <class F> auto guard(QWidget* parent, F f) {
    return [parent, f = std::move(f)](auto&&...) {
        try {
            f();
        } catch (...) {
            showException(parent, std::current_exception());
        }
    };
}

} // namespace platform
