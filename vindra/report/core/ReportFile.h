#pragma once

#include <QByteArray>
#include <QString>

// The report view's text as the report file holds it: UTF-8, every line ended by CR LF, the
// last one included; an empty view gives an empty file.
QByteArray ReportFileBytes(const QString& text);

// Writes the report file, replacing an existing one atomically. Throws platform::Error naming
// the file when it cannot be written.
void SaveReportFile(const QString& path, const QString& text);
