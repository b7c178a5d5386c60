#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <array>
#include <optional>
#include <vector>

namespace history_tool::db {

// What one probe or one history line says of one address, as the database merges it.
struct PushRow {
    quint32 address = 0;              // the first octet in the highest byte
    std::optional<qint64> answeredMs; // the latest answer it tells of
    QString seenBy;                   // how that answer was seen ("echo", "arp", "tcp:22")
    std::optional<std::array<quint8, 6>> mac;
    QString vendor;
    QString name;                   // the look-up's name (results files only)
    std::optional<qint64> probedMs; // when the sweep probed it (results files only)
};

// One results file: one sweep.
struct PushSweep {
    std::optional<qint64> startedMs; // its first answer
    qint64 endedMs = 0;              // when the host wrote the file, at the sweep's end
    int addresses = 0, answered = 0, present = 0, silent = 0, absent = 0, unknownHost = 0;
};

struct PushSet {
    std::vector<PushRow> rows;
    std::vector<PushSweep> sweeps;
    QStringList errors; // lines that were left out, each naming its file
    QStringList notes;  // values changed to be stored, each naming its file
};

// Reads history files and results files (.csv, .jsonl; any other name is a history file).
// Throws platform::Error for a file that is missing or, for a results file, does not read.
PushSet ReadPushFiles(const QStringList& files);

// The rows in COPY's binary form, for the staging table.
QByteArray CopyData(const std::vector<PushRow>& rows);

// vindra-history push: merges `files` into the database in one transaction. Answers the exit
// status; reports on `out` and `err`. Throws platform::Error for an argument or a file.
int Push(const QString& conninfo, const QString& site, const QStringList& files, QTextStream& out,
         QTextStream& err);

} // namespace history_tool::db
