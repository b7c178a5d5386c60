#pragma once

#include "probe/core/Settings.h"

#include <QString>
#include <QStringList>

class ProbeSettings;
class QWidget;

namespace platform {
class TPing;
class TWSocket;
} // namespace platform

// What a sweep uses of its probe window, and nothing more: the range list, the history file's
// name, loop mode, the status line, the two buttons, the memo of names, the two network
// components and the settings.
class SweepWindow {
  public:
    virtual ~SweepWindow() = default;

    // The window itself: the parent of the sweep's message boxes, watched for its end.
    virtual QWidget* widget() = 0;
    // The host frees the module while a handler runs.
    virtual bool destroyPending() const = 0;

    virtual int rangeCount() const = 0;
    virtual RangeEntry rangeAt(int row) const = 0;
    // The history file's name as the window holds it now (read afresh at every use).
    virtual QString historyFileName() const = 0;
    virtual bool loopMode() const = 0;

    virtual QWidget* statusLine() = 0;
    virtual void setStatusText(const QString& text) = 0;
    virtual void setStartEnabled(bool enabled) = 0;
    virtual void setCancelEnabled(bool enabled) = 0;
    // The hidden memo: the lines of the last reverse look-up.
    virtual void showNames(const QStringList& lines) = 0;

    virtual platform::TPing& ping() = 0;
    virtual platform::TWSocket& socket() = 0;
    virtual const ProbeSettings& settings() const = 0;
};
