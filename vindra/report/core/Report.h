#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// What the report lists: addresses silent for more than `days` days and, when asked, those
// that have never answered.
struct ReportFilter {
    int days = 60;
    bool neverAnswered = false;
    bool english = false;
};

// The report's rule for one entry, for every reader of the history: the report page, and the
// history tool, which merges several files before it asks.
class ReportRule {
  public:
    ReportRule(const QDateTime& now, const ReportFilter& filter);

    struct Lines {
        bool neverAnswered = false;
        bool silent = false;
    };
    // `lastAnswer`: the stored value read back, in msecs since the epoch; std::nullopt when the
    // value is empty (the address never answered).
    Lines linesFor(std::optional<qint64> lastAnswer) const;

  private:
    qint64 limit_;
    qint64 now_;
    bool neverAnswered_;
};

QString SilentLine(const QString& key, const QString& storedValue, bool english);
QString NeverAnsweredLine(const QString& key, bool english);

// Appends the report lines of the history file at `historyPath` (section "REPORT", in the
// order of its lines) one by one. A missing file or section gives no line. A stored value that
// does not read back as a date and time gives no line; once every other key has had its lines,
// platform::Error names all such values together (how many, the first few, the file).
void GenerateReport(const QString& historyPath, const QDateTime& now, const ReportFilter& filter,
                    const std::function<void(const QString&)>& append);
