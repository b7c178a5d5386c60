#pragma once

#include "../Export.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace platform {

// The user's date and time formats as strftime patterns (from LC_TIME).
struct DateTimeFormat {
    QString shortDate; // e.g. "%d.%m.%Y"
    QString longTime;  // e.g. "%H:%M:%S"
};

PLATFORM_API DateTimeFormat userDateTimeFormat();
// Tests pin the formats; std::nullopt returns to the user's LC_TIME.
PLATFORM_API void setDateTimeFormat(std::optional<DateTimeFormat> format);

// Short date, one blank, long time; the time is left out at exactly midnight.
PLATFORM_API QString dateTimeToText(const QDateTime& local);
PLATFORM_API QString dateTimeToText(const QDateTime& local, const DateTimeFormat& format);
// Reads a text made by dateTimeToText back into local time; throws platform::Error naming the
// text when it does not fit the format.
PLATFORM_API QDateTime textToDateTime(const QString& text);
PLATFORM_API QDateTime textToDateTime(const QString& text, const DateTimeFormat& format);

// The clock the module reads; tests install a fixed one.
PLATFORM_API QDateTime currentDateTime();
PLATFORM_API void setClock(std::function<QDateTime()> clock); // empty function: the system clock

} // namespace platform
