#pragma once

#include <QString>

// Where the host runs and what it needs no display for, decided before the application exists.
namespace places {

// For a run its caller found unattended (unattended::requested()): on a machine without a
// display, where no platform was chosen (neither QT_QPA_PLATFORM nor -platform), it draws
// offscreen: cron and timers have no session. A run with a display, or with a platform chosen, is
// left as it is.
void chooseOffscreenWithoutDisplay(int argc, char** argv);

// Makes the per-user data folder (mode 0700) and makes it the current folder, so that the
// relative history file name lands there for every way the host is started. Returns an empty
// text, or why not, naming the folder.
QString enterDataFolder();

} // namespace places
