#include "Report.h"

#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "probing/core/HistoryIndex.h"
#include "probing/core/HistorySectionReader.h"
#include "probing/core/UnreadableAnswers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QStringBuilder>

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
    const ReportRule rule(now, filter);
    // One reader for the run: the format and the zone's offsets are looked up once, not per entry.
    platform::DateTimeReader reader;
    UnreadableAnswers unreadable;
    // The first line of each key counts, as for the INI service: addresses as the sweep writes
    // them are kept as numbers, other keys folded as the service folds them.
    HistoryIndex seen;
    QSet<QString> seenOthers;
    // One pass over the file, piece by piece: a keyed read per entry would make a long history
    // quadratic, and a copy of it would cost its size several times over.
    ReadHistorySection(
        historyPath, false, [&](int, platform::ini::Bytes name, platform::ini::Bytes stored) {
            if (const std::optional<quint32> address = CanonicalAddress(name)) {
                if (seen.find(*address))
                    return;
                seen.insert(*address, 0);
            } else {
                const QString folded = HistoryText(name).toCaseFolded();
                if (seenOthers.contains(folded))
                    return;
                seenOthers.insert(folded);
            }
            const QString key = HistoryText(name);
            const QString value = HistoryText(stored);
            std::optional<qint64> last;
            if (!value.isEmpty()) {
                try {
                    last = reader.readSecsSinceEpoch(value) * 1000;
                } catch (const platform::Error&) {
                    unreadable.add(QFileInfo(historyPath).absoluteFilePath(), key, value);
                    return;
                }
            }
            const ReportRule::Lines lines = rule.linesFor(last);
            if (lines.neverAnswered)
                append(NeverAnsweredLine(key, filter.english));
            if (lines.silent)
                append(SilentLine(key, value, filter.english));
        });
    if (!unreadable.empty())
        throw platform::Error(unreadable.message(QCoreApplication::translate(
            "Report", "The report lists every other address; these have no line.")));
}
