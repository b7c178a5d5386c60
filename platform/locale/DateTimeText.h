#pragma once

#include "../Export.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The user's date and time formats as strftime patterns (D_FMT and T_FMT of LC_TIME).
struct DateTimeFormat {
    QString shortDate; // e.g. "%d.%m.%Y"
    QString longTime;  // e.g. "%H:%M:%S"
};

// The locale is the one LC_ALL, LC_TIME or LANG names, in that order (C when none is installed).
PLATFORM_API DateTimeFormat userDateTimeFormat();
// Tests pin the formats; std::nullopt returns to the user's LC_TIME. Names of days, months and
// half-days still come from the user's LC_TIME.
PLATFORM_API void setDateTimeFormat(std::optional<DateTimeFormat> format);

// Short date, one blank, long time; the time is left out at exactly midnight. Every directive
// glibc knows is written as glibc writes it for the locale (flags, widths, E and O modifiers),
// except %p and %P: a locale without half-day names writes AM and PM, since a 12-hour clock
// without them loses half the day.
PLATFORM_API QString dateTimeToText(const QDateTime& local);
PLATFORM_API QString dateTimeToText(const QDateTime& local, const DateTimeFormat& format);
// The same for an instant in milliseconds since the epoch, without making a QDateTime of it: Qt
// asks the C library to look at the zone file again for every local date-time it makes, while
// the C library alone reads it once.
PLATFORM_API QString dateTimeToText(qint64 msecsSinceEpoch);

// The texts of the dates that are the widest in the user's format this year: one for each month,
// weekday (days 22 to 28, two digits) and half of the day (10:58:58 and 22:58:58), so that a
// column that fits all of them fits every date it shows.
PLATFORM_API QStringList widestDateTimeTexts();

// Reads a text made by dateTimeToText back into local time, strictly: every directive must
// read as the locale writes it (names without regard to case, numbers also without their leading
// zeros or blanks), and a weekday or time zone must fit the date. Throws platform::Error naming
// the text when it does not fit.
//
// Fields the format does not hold are completed thus: no seconds (or minutes, hours) read as 0;
// no day reads as the 1st, no month as January; no year as the latest year up to the current one
// in which the date exists and the time is not after now (a stored time lies in the past); a
// two-digit year (without a century) as the year within [now - 50, now + 50) that ends in those
// digits; an era year (%Ey) as the latest such year up to now. A local time that occurs twice
// (the hour a daylight-saving change repeats) is the earlier one unless a time zone in the text
// says otherwise; one that never occurs (the hour skipped) is refused.
//
// Without a format given, a text that the user's format does not read is tried in the other
// formats our runs write or a hand edit holds, in this order: ISO 8601 ("2026-10-01 06:39:50",
// or with "T" for the blank), the locale an unattended run takes from the login's files
// (loginTimeLocale(), LoginLocale.h), and the C locale's (a run with no locale). The first that
// reads it wins, so where two would read one text as different instants the user's own does,
// unless the user's own reads it as more than a day after now and another reads it as before
// that (a stored time lies in the past): then the first of those others does.
// This is the one reading of stored dates: the sweep, the report and the tools all use it.
PLATFORM_API QDateTime textToDateTime(const QString& text);
// Only in the format given (tests, and tools that know what wrote a text).
PLATFORM_API QDateTime textToDateTime(const QString& text, const DateTimeFormat& format);

// Reads many texts, each as textToDateTime reads it, but looks up once per reader what stays
// the same over a run: the locale and its format, the clock (where a field left out needs it)
// and the local zone's offset in each hour met. A reader is thus for one run over many texts (a
// report, in one thread): a change of the time zone or of the clock while it lives is not seen
// by it.
class PLATFORM_API DateTimeReader {
  public:
    DateTimeReader(); // the user's format (or the one pinned) as it is now, then the others
    explicit DateTimeReader(const DateTimeFormat& format); // this format alone
    ~DateTimeReader();
    DateTimeReader(const DateTimeReader&) = delete;
    DateTimeReader& operator=(const DateTimeReader&) = delete;

    QDateTime read(const QString& text);
    // The same instant in seconds since the epoch, for comparing: making a local date-time of
    // it costs Qt another look at the zone.
    qint64 readSecsSinceEpoch(const QString& text);

  private:
    struct Data;
    std::unique_ptr<Data> d_;
};

// The clock the module reads; tests install a fixed one.
PLATFORM_API QDateTime currentDateTime();
// The same clock in milliseconds since the epoch, without the look at the zone that a local
// QDateTime costs.
PLATFORM_API qint64 currentMSecsSinceEpoch();
PLATFORM_API void setClock(std::function<QDateTime()> clock); // empty function: the system clock

} // namespace platform
