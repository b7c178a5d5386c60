#pragma once

#include "platform/locale/DateTimeText.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The history file the report benchmarks read: `entries` addresses from 10.0.0.0 up, a third of
// them never answered, the others answered `spread` seconds apart back from 15 April 2003, so
// that against a "now" 61 days later every entry has its line. `spread` 0 puts every answer at
// one second. The date texts are those of the date-time format set when it is called.
inline QDateTime reportHistoryLastAnswer() {
    return QDateTime(QDate(2003, 4, 15), QTime(12, 0), Qt::LocalTime);
}

inline QByteArray reportHistory(int entries, int spread) {
    const QDateTime last = reportHistoryLastAnswer();
    QByteArray bytes = "[REPORT]\r\n";
    for (int i = 0; i < entries; ++i)
        bytes += QStringLiteral("10.%1.%2.%3=%4\r\n")
                     .arg(i >> 16)
                     .arg((i >> 8) & 255)
                     .arg(i & 255)
                     .arg(i % 3 ? platform::dateTimeToText(last.addSecs(-qint64(i) * spread))
                                : QString())
                     .toUtf8();
    return bytes;
}
