#include "Report.h"

#include "platform/Error.h"
#include "platform/ini/IniFile.h"
#include "platform/locale/DateTimeText.h"
#include "probing/core/HistorySection.h"
#include "probing/core/UnreadableAnswers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringBuilder>

namespace {
const QString ReportSection = QString::fromLatin1(HistorySection);
}

// Each line is made in one allocation: a long history has one per entry.
QString SilentLine(const QString& key, const QString& storedValue, bool english) {
    return key %
           (english ? QLatin1String(" - last Answer from ")
                    : QLatin1String(" - letzte Antwort am ")) %
           storedValue;
}

QString NeverAnsweredLine(const QString& key, bool english) {
    return key % (english ? QLatin1String(" - never used before")
                          : QLatin1String(" - wurde noch nie benutzt"));
}

ReportRule::ReportRule(const QDateTime& now, const ReportFilter& filter)
    // Instants in msecs since the epoch. Moving back by calendar days in local clock time keeps
    // the clock time across a daylight-saving change in between.
    : limit_(now.toLocalTime().addDays(-filter.days).toMSecsSinceEpoch()),
      now_(now.toMSecsSinceEpoch()), neverAnswered_(filter.neverAnswered) {}

ReportRule::Lines ReportRule::linesFor(std::optional<qint64> lastAnswer) const {
    // An address that never answered is measured from now, so it is never silent as well.
    const qint64 last = lastAnswer.value_or(now_);
    return {neverAnswered_ && !lastAnswer, limit_ > last};
}

void GenerateReport(const QString& historyPath, const QDateTime& now, const ReportFilter& filter,
                    const std::function<void(const QString&)>& append) {
    const platform::IniFile history(historyPath);
    const ReportRule rule(now, filter);
    // One reader for the run: the format and the zone's offsets are looked up once, not per entry.
    platform::DateTimeReader reader;
    UnreadableAnswers unreadable;
    // One read of the file: a keyed read per entry would make a long history quadratic.
    for (const auto& [key, value] : history.readSectionValues(ReportSection)) {
        std::optional<qint64> last;
        if (!value.isEmpty()) {
            try {
                last = reader.readSecsSinceEpoch(value) * 1000;
            } catch (const platform::Error&) {
                unreadable.add(QFileInfo(historyPath).absoluteFilePath(), key, value);
                continue;
            }
        }
        const ReportRule::Lines lines = rule.linesFor(last);
        if (lines.neverAnswered)
            append(NeverAnsweredLine(key, filter.english));
        if (lines.silent)
            append(SilentLine(key, value, filter.english));
    }
    if (!unreadable.empty())
        throw platform::Error(unreadable.message(QCoreApplication::translate(
            "Report", "The report lists every other address; these have no line.")));
}
