#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Comma-separated values as RFC 4180 has them: a field holding a comma, a quote, CR or LF is put
// in quotes with its quotes doubled; every record ends in CR LF.
QString CsvField(const QString& field);
QString CsvRecord(const QStringList& fields);

struct CsvRow {
    int line = 0; // where the record begins, from 1
    QStringList fields;
};

// The records of a text written so (LF alone also ends a record, as editors leave it; a last
// record without its line break is still one). An empty line is no record. Throws
// platform::Error "<fileName>:<line>: ..." for a quote that is never closed or a field that has
// text after its closing quote.
std::vector<CsvRow> ParseCsv(const QString& text, const QString& fileName);
