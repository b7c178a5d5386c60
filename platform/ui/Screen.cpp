/*
 * Answers the horizontal DPI from the override if one is set, else from the primary screen, else
 * with 96.
 */
#include "Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <cmath>

namespace platform {

namespace {
constexpr int DesignDpi = 96;
// Zero means unset, so setScreenDpiX(0) acts like std::nullopt.
constexpr int NoOverride = 0;
std::atomic<int> dpiOverride{NoOverride};
} // namespace

int screenDpiX() {
    if (const int dpi = dpiOverride.load())
        return dpi;
    // Without a Gui application there is no screen to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return DesignDpi;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return DesignDpi;
    // Qt may report a fraction: 95.6 becomes 96.
    return static_cast<int>(std::lround(screen->logicalDotsPerInchX()));
}

void setScreenDpiX(std::optional<int> dpi) {
    dpiOverride.store(dpi.value_or(NoOverride));
}

} // namespace platform
