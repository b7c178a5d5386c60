#include "LocalTimes.h"

#include "HistoryTool.h"
#include "probing/core/ResultsFile.h"

#include <cstdio>
#include <ctime>

namespace history_tool {

namespace {

// Year, month and day of a day count since 1970-01-01 (Howard Hinnant's civil_from_days).
void civil(qint64 days, int* year, int* month, int* day) {
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    *day = int(doy - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = int(yoe + era * 400 + (*month <= 2));
}

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

int offsetAt(time_t at) {
    tm t{};
    return localtime_r(&at, &t) ? int(t.tm_gmtoff) : 0;
}

// A change of the offset within three hours either side would make the sums below wrong.
constexpr qint64 kNoChangeWithin = qint64(3) * 3600;

} // namespace

LocalTimes::LocalTimes(const QDateTime& now)
    : now_(now), nowSecs_(floorDiv(now.toMSecsSinceEpoch(), 1000)) {
    localNow_ = local(now.toMSecsSinceEpoch());
}

LocalTimes::Local LocalTimes::local(qint64 ms) {
    const qint64 secs = floorDiv(ms, 1000);
    const qint64 hour = floorDiv(secs, 3600);
    auto known = hours_.find(hour);
    if (known == hours_.end()) {
        const int offset = offsetAt(time_t(hour * 3600));
        const bool plain = offsetAt(time_t(hour * 3600 - kNoChangeWithin)) == offset &&
                           offsetAt(time_t(hour * 3600 + 3600 + kNoChangeWithin)) == offset;
        known = hours_.emplace(hour, std::make_pair(offset, plain)).first;
    }
    Local l;
    l.offset = known->second.second ? known->second.first : offsetAt(time_t(secs));
    l.plain = known->second.second;
    const qint64 clock = secs + l.offset;
    l.days = floorDiv(clock, 86400);
    l.second = int(clock - l.days * 86400);
    return l;
}

QString LocalTimes::iso(qint64 ms) {
    const Local l = local(ms);
    int year = 0, month = 0, day = 0;
    civil(l.days, &year, &month, &day);
    if (!l.plain || year < 1000 || year > 9999)
        return IsoDateTime(QDateTime::fromMSecsSinceEpoch(ms));
    char text[32];
    const int off = l.offset < 0 ? -l.offset : l.offset;
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day,
                          l.second / 3600, l.second / 60 % 60, l.second % 60);
    if (l.offset == 0)
        n += std::snprintf(text + n, sizeof text - size_t(n), "Z");
    else
        n += std::snprintf(text + n, sizeof text - size_t(n), "%c%02d:%02d",
                           l.offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    return QString::fromLatin1(text, n);
}

qint64 LocalTimes::daysSince(qint64 ms) {
    const Local then = local(ms);
    // Then's clock time on today's date is the instant `at`, when no change of the offset lies
    // near it; then that clock time and now's compare as the instants do. Otherwise the
    // calendar's own sums decide.
    const qint64 at = nowSecs_ + then.second - localNow_.second;
    const Local there = local(at * 1000);
    if (!then.plain || !localNow_.plain || !there.plain || there.offset != localNow_.offset)
        return DaysSince(ms, now_);
    const qint64 days = localNow_.days - then.days;
    return days > 0 && then.second > localNow_.second ? days - 1 : days;
}

} // namespace history_tool
