/*
 * Turns fields into comma-separated text and such text back into records. Writing works field by
 * field: each is quoted only if it needs it, then joined into a record. Reading is one forward
 * pass in which a single index and a line counter move together through blank lines, quoted fields
 * and plain fields. The first malformed field throws, so a caller gets either every record or
 * none.
 */
#include "CsvText.h"

#include "platform/Error.h"

#include <QCoreApplication>

// The inner quotes are doubled before the outer pair is added, so a"b becomes "a""b". Spaces alone
// don't cause quoting, and the parser keeps them.
QString CsvField(const QString& field) {
    const bool quoted = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                        field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'));
    if (!quoted)
        return field;
    QString out = field;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// An empty list, or one empty field, gives a bare CR LF, which ParseCsv skips as an empty line.
QString CsvRecord(const QStringList& fields) {
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields)
        out << CsvField(f);
    return out.join(QLatin1Char(',')) + QLatin1String("\r\n");
}

std::vector<CsvRow> ParseCsv(const QString& text, const QString& fileName) {
    std::vector<CsvRow> rows;
    // Always throws, so the code after a call relies on not being reached.
    const auto fail = [&](int line, const QString& what) {
        throw platform::Error(
            QStringLiteral("%1:%2: %3").arg(platform::shownText(fileName)).arg(line).arg(what));
    };
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        CsvRow row;
        // Taken before the fields are read, since a line break inside quotes moves the counter on.
        row.line = line;
        // An empty line (CR LF, or LF alone) is no record.
        if (text[i] == QLatin1Char('\n') ||
            (text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))) {
            i += text[i] == QLatin1Char('\r') ? 2 : 1;
            ++line;
            continue;
        }
        bool recordEnds = false;
        // Runs once per field. After a comma it runs again even at the end of the text, so "a,"
        // gives two fields, the second empty.
        while (!recordEnds) {
            QString field;
            if (i < n && text[i] == QLatin1Char('"')) {
                // Kept so that an unclosed quote is reported where it opened, not at the end of
                // the text.
                const int opened = line;
                ++i;
                for (;;) {
                    if (i >= n)
                        fail(opened, QCoreApplication::translate("Results",
                                                                 "a quoted field is never closed"));
                    const QChar c = text[i];
                    if (c == QLatin1Char('"')) {
                        // Two quotes stand for one and the field goes on; a single one closes it.
                        if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                            field += c;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (c == QLatin1Char('\n'))
                        ++line;
                    field += c;
                    ++i;
                }
                if (i < n && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\r') &&
                    text[i] != QLatin1Char('\n'))
                    fail(line, QCoreApplication::translate(
                                   "Results", "text after the closing quote of a field"));
            } else {
                const qsizetype begin = i;
                while (i < n && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\r') &&
                       text[i] != QLatin1Char('\n')) {
                    if (text[i] == QLatin1Char('"'))
                        fail(line, QCoreApplication::translate(
                                       "Results", "a quote inside a field that is not quoted"));
                    ++i;
                }
                field = text.mid(begin, i - begin);
            }
            row.fields << field;
            if (i >= n) {
                recordEnds = true;
            } else if (text[i] == QLatin1Char(',')) {
                ++i;
            } else {
                // CR LF, LF or a CR alone ends the record.
                if (text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                    ++i;
                // Steps over the LF of a CR LF pair or the lone break, so either counts as one
                // line.
                ++i;
                ++line;
                recordEnds = true;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
