#include "ResultsFile.h"

#include "CsvText.h"
#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/ini/IniFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

const char* const Columns[] = {"address", "status",      "response_ms",
                               "name",    "answer_time", "last_answer_before",
                               "seen_by", "mac",         "vendor"};
constexpr int ColumnCount = int(sizeof Columns / sizeof Columns[0]);
// Files written before the second look end after last_answer_before.
constexpr int FirstColumnCount = 6;

std::optional<ProbeStatus> statusOf(const QString& text) {
    for (ProbeStatus s : {ProbeStatus::Answered, ProbeStatus::Silent, ProbeStatus::UnknownHost,
                          ProbeStatus::Present, ProbeStatus::Absent})
        if (text == ProbeStatusText(s))
            return s;
    return std::nullopt;
}

[[noreturn]] void failAt(const QString& path, int line, const QString& what) {
    throw platform::Error(
        QStringLiteral("%1:%2: %3").arg(platform::shownText(path)).arg(line).arg(what));
}

QDateTime timeOf(const QString& text, const QString& path, int line, const char* column) {
    if (text.isEmpty())
        return QDateTime();
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        failAt(path, line,
               QCoreApplication::translate("Results", "%1 \"%2\" is no ISO 8601 date and time")
                   .arg(QLatin1String(column), platform::shownValue(text)));
    return t;
}

ResultRecord recordOf(const QStringList& f, const QString& path, int line) {
    ResultRecord r;
    r.address = f[0];
    if (r.address.isEmpty())
        failAt(path, line, QCoreApplication::translate("Results", "the address is empty"));
    const std::optional<ProbeStatus> status = statusOf(f[1]);
    if (!status)
        failAt(path, line,
               QCoreApplication::translate("Results", "unknown status \"%1\"")
                   .arg(platform::shownValue(f[1])));
    r.status = *status;
    if (!f[2].isEmpty()) {
        bool ok = false;
        const quint32 ms = f[2].toUInt(&ok);
        if (!ok)
            failAt(path, line,
                   QCoreApplication::translate("Results", "response_ms \"%1\" is no number")
                       .arg(platform::shownValue(f[2])));
        r.responseMs = ms;
    }
    r.name = f[3];
    r.answerTime = timeOf(f[4], path, line, "answer_time");
    r.lastAnswerBefore = timeOf(f[5], path, line, "last_answer_before");
    if (f.size() == ColumnCount) {
        r.seenBy = f[6];
        r.mac = f[7];
        r.vendor = f[8];
    }
    return r;
}

std::vector<ResultRecord> readCsv(const QString& text, const QString& path) {
    const std::vector<CsvRow> rows = ParseCsv(text, path);
    std::vector<ResultRecord> out;
    if (rows.empty())
        return out;
    const QStringList& header = rows.front().fields;
    if (header != ResultColumns() && header != ResultColumns().mid(0, FirstColumnCount))
        failAt(path, rows.front().line,
               QCoreApplication::translate("Results", "the header row is not \"%1\"")
                   .arg(ResultColumns().join(',')));
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].fields.size() != header.size())
            failAt(path, rows[i].line,
                   QCoreApplication::translate("Results", "%1 columns, not %2")
                       .arg(rows[i].fields.size())
                       .arg(header.size()));
        out.push_back(recordOf(rows[i].fields, path, rows[i].line));
    }
    return out;
}

std::vector<ResultRecord> readJsonl(const QString& text, const QString& path) {
    std::vector<ResultRecord> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            failAt(
                path, i + 1,
                error.error != QJsonParseError::NoError
                    ? QCoreApplication::translate("Results", "no JSON: %1").arg(error.errorString())
                    : QCoreApplication::translate("Results", "no JSON object"));
        const QJsonObject o = doc.object();
        QStringList fields;
        for (int c = 0; c < ColumnCount; ++c) {
            const char* column = Columns[c];
            const QJsonValue v = o.value(QLatin1String(column));
            if (v.isUndefined() && c < FirstColumnCount)
                failAt(
                    path, i + 1,
                    QCoreApplication::translate("Results", "no \"%1\"").arg(QLatin1String(column)));
            // A later column is missing in a file written before it was added.
            if (v.isUndefined() || v.isNull())
                fields << QString();
            else if (v.isDouble())
                fields << QString::number(v.toDouble(), 'f', 0);
            else if (v.isString())
                fields << v.toString();
            else
                failAt(path, i + 1,
                       QCoreApplication::translate("Results",
                                                   "\"%1\" is neither text, number nor null")
                           .arg(QLatin1String(column)));
        }
        out.push_back(recordOf(fields, path, i + 1));
    }
    return out;
}

} // namespace

// Only the part after the last dot counts: "sweep.old.CSV" is CSV, "sweep.csv.bak" is neither
// format.
std::optional<ResultsFormat> ResultsFormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return ResultsFormat::Csv;
    if (suffix == QLatin1String("jsonl"))
        return ResultsFormat::Jsonl;
    return std::nullopt;
}

QString ProbeStatusText(ProbeStatus status) {
    switch (status) {
    case ProbeStatus::Answered:
        return QStringLiteral("answered");
    case ProbeStatus::Silent:
        return QStringLiteral("silent");
    case ProbeStatus::UnknownHost:
        return QStringLiteral("unknown host");
    case ProbeStatus::Present:
        return QStringLiteral("present");
    case ProbeStatus::Absent:
        return QStringLiteral("absent");
    }
    return QString();
}

bool ProbeStatusAnswers(ProbeStatus status) {
    return status == ProbeStatus::Answered || status == ProbeStatus::Present;
}

QString IsoDateTime(const QDateTime& time) {
    if (!time.isValid())
        return QString();
    // With the offset written out, also for local time, so the text names one instant; ISODate
    // leaves the milliseconds out.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QStringList ResultColumns() {
    QStringList out;
    for (const char* c : Columns)
        out << QLatin1String(c);
    return out;
}

QStringList ResultFields(const ResultRecord& r) {
    return {r.address,
            ProbeStatusText(r.status),
            r.responseMs ? QString::number(*r.responseMs) : QString(),
            r.name,
            IsoDateTime(r.answerTime),
            IsoDateTime(r.lastAnswerBefore),
            r.seenBy,
            r.mac,
            r.vendor};
}

QByteArray ResultsText(const std::vector<ResultRecord>& records, ResultsFormat format) {
    QByteArray out;
    if (format == ResultsFormat::Csv) {
        out += CsvRecord(ResultColumns()).toUtf8();
        for (const ResultRecord& r : records)
            out += CsvRecord(ResultFields(r)).toUtf8();
        return out;
    }
    for (const ResultRecord& r : records) {
        const QStringList f = ResultFields(r);
        QJsonObject o;
        for (int i = 0; i < ColumnCount; ++i) {
            const QLatin1String key(Columns[i]);
            // Index 2 is response_ms, written as a JSON number; 4 and 5 are the two times. Absent
            // values of these three become null, while an empty name stays an empty string.
            if (i == 2)
                o.insert(key, r.responseMs ? QJsonValue(qint64(*r.responseMs)) : QJsonValue());
            else if ((i == 4 || i == 5) && f[i].isEmpty())
                o.insert(key, QJsonValue());
            else
                o.insert(key, f[i]);
        }
        // Compact output holds no line breaks, and those inside a string are escaped, so each
        // object keeps to one line as readJsonl needs.
        out += QJsonDocument(o).toJson(QJsonDocument::Compact);
        out += '\n';
    }
    return out;
}

QString ResultsTabText(const std::vector<ResultRecord>& records) {
    QString out;
    for (const ResultRecord& r : records) {
        QStringList fields = ResultFields(r);
        for (QString& f : fields) {
            // A tab left in a name would shift the columns after it, and a line break would start
            // a new row. A CRLF becomes two blanks.
            f.replace(QLatin1Char('\t'), QLatin1Char(' '));
            f.replace(QLatin1Char('\r'), QLatin1Char(' '));
            f.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        out += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

void WriteResultsFile(const QString& path, const std::vector<ResultRecord>& records) {
    const std::optional<ResultsFormat> format = ResultsFormatOf(path);
    if (!format)
        throw platform::Error(QCoreApplication::translate(
                                  "Results", "The results file \"%1\" must end in .csv or .jsonl.")
                                  .arg(platform::shownText(path)));
    WriteResultsFile(path, records, *format);
}

void WriteResultsFile(const QString& path, const std::vector<ResultRecord>& records,
                      ResultsFormat format) {
    platform::AtomicReplace file(path);
    file.write(ResultsText(records, format));
    file.commit();
}

std::vector<ResultRecord> ReadResultsFile(const QString& path) {
    const std::optional<ResultsFormat> format = ResultsFormatOf(path);
    if (!format)
        throw platform::Error(
            QCoreApplication::translate("Results", "%1: a results file ends in .csv or .jsonl")
                .arg(platform::shownText(path)));
    const std::optional<QByteArray> bytes = platform::readRegularFile(path);
    if (!bytes)
        throw platform::Error(QCoreApplication::translate("Results", "%1: no such file")
                                  .arg(platform::shownText(path)));
    const QString text = platform::decodeFileText(*bytes);
    return *format == ResultsFormat::Csv ? readCsv(text, path) : readJsonl(text, path);
}

std::optional<QString> ResultsFileArgument(const QStringList& arguments) {
    std::optional<QString> file;
    const QLatin1String option("--results");
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--"))
            break;
        // The value is taken whatever it looks like, and ++i keeps it from being read as an option
        // itself. A "--results" at the very end has no value and leaves an earlier one standing;
        // "--results=" gives an empty name, not std::nullopt.
        if (arg == option && i + 1 < arguments.size())
            file = arguments[++i];
        else if (arg.startsWith(option + QLatin1Char('=')))
            file = arg.mid(option.size() + 1);
    }
    return file;
}
