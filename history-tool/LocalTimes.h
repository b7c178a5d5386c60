#pragma once

#include <QDateTime>
#include <QString>
#include <unordered_map>

namespace history_tool {

// The texts of a report's instants in local time, for a million of them: the zone's offset is
// asked of the C library once per hour of time met, not once or more per instant, and the date
// is counted from days rather than converted by QDateTime.
class LocalTimes {
  public:
    explicit LocalTimes(const QDateTime& now);

    // As IsoDateTime(QDateTime::fromMSecsSinceEpoch(ms)).
    QString iso(qint64 ms);
    // As DaysSince(ms, now).
    qint64 daysSince(qint64 ms);

  private:
    struct Local {
        qint64 days = 0;    // since 1970-01-01 in local clock time
        int second = 0;     // of that day
        int offset = 0;     // from UTC, in seconds
        bool plain = false; // the hour around it has one offset
    };
    Local local(qint64 ms);

    QDateTime now_;
    qint64 nowSecs_;
    Local localNow_;
    std::unordered_map<qint64, std::pair<int, bool>> hours_; // UTC hour: offset, one offset in it
};

} // namespace history_tool
