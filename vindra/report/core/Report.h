#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

// What the report lists: addresses silent for more than `days` days and, when asked, those
// that have never answered.
struct ReportFilter {
    int days = 60;
    bool neverAnswered = false;
    bool english = false;
};

QString SilentLine(const QString& key, const QString& storedValue, bool english);
QString NeverAnsweredLine(const QString& key, bool english);

// Appends the report lines of the history file at `historyPath` (section "REPORT", in the
// order of its lines) one by one. A missing file or section gives no line. A stored value that
// does not read back as a date and time gives no line; once every other key has had its lines,
// platform::Error names all such values together (how many, the first few, the file).
void GenerateReport(const QString& historyPath, const QDateTime& now, const ReportFilter& filter,
                    const std::function<void(const QString&)>& append);
