#pragma once

#include "HistoryTool.h"

#include <QDateTime>
#include <QString>

namespace history_tool::db {

// The addresses the report lists from the database, for all sites (`site` empty) or one: those
// whose latest answer lies before `now` moved back `days` days and, with `never`, those that never
// answered; the report's rule then decides, as for files. Entries carry the address and its
// answer. Throws DbError.
MergedHistory ReadReportEntries(const QString& conninfo, const QString& site, const QDateTime& now,
                                int days, bool never);

} // namespace history_tool::db
