#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The rows of one sweep for other tools (spreadsheets, address managers, vindra-history), one per
// probed address in probing order. The format follows the name's extension: ".csv" (RFC 4180,
// a header row) or ".jsonl" (one JSON object a line). Times are ISO 8601 with the offset from UTC
// (2026-12-25T09:41:07+01:00); a time that is not there is an empty field or null.
//
// Present: no echo answer, but the second look saw the host (its neighbour entry confirmed after
// the echo, or a TCP reset or connection), so it counts as answering. Absent: no echo answer and
// the link said that no host is there (the neighbour entry failed).
enum class ProbeStatus { Answered, Silent, UnknownHost, Present, Absent };

struct ResultRecord {
    QString address;
    ProbeStatus status = ProbeStatus::Silent;
    std::optional<quint32> responseMs; // with an answer only
    QString name;                      // empty when the look-up found none
    QDateTime answerTime;              // this sweep's answer; invalid when none
    QDateTime lastAnswerBefore;        // the history's last answer before this sweep; invalid: none
    QString seenBy;                    // "echo", "arp", "tcp:PORT"; empty when nothing answered
    QString mac;                       // lower case, "aa:bb:cc:dd:ee:ff"; empty when none is known
    QString vendor;                    // the maker of the MAC's block; empty when none is known
};

enum class ResultsFormat { Csv, Jsonl };

// The format a name asks for (its extension, in any case); std::nullopt for any other.
std::optional<ResultsFormat> ResultsFormatOf(const QString& path);

// "answered", "silent", "unknown host", "present", "absent"
QString ProbeStatusText(ProbeStatus status);
// Answered or present: the host was seen in this sweep.
bool ProbeStatusAnswers(ProbeStatus status);
QString IsoDateTime(const QDateTime& time); // empty for an invalid time

// The column names of the header row, also the keys of the JSON objects.
QStringList ResultColumns();
// One row's fields in the columns' order, as the CSV and the window's copy give them.
QStringList ResultFields(const ResultRecord& record);

QByteArray ResultsText(const std::vector<ResultRecord>& records, ResultsFormat format);

// The rows as the window copies them: the fields of ResultFields, tab-separated, a line each, for
// pasting into a spreadsheet. A tab or line break inside a field becomes a blank.
QString ResultsTabText(const std::vector<ResultRecord>& records);

// Replaces the file atomically (platform::AtomicReplace), so a reader sees the last sweep's rows
// whole. Throws platform::Error naming the file, also for a name of neither format.
void WriteResultsFile(const QString& path, const std::vector<ResultRecord>& records);
// The same in the format given, whatever the name (the window's export).
void WriteResultsFile(const QString& path, const std::vector<ResultRecord>& records,
                      ResultsFormat format);

// Reads a file written so, also one written before the columns seen_by, mac and vendor were
// added (they read as empty). Throws platform::Error "<file>:<line>: ..." for a row that does not
// read as one (a missing column, an unknown status, a time that is not ISO 8601), and naming the
// file when it is missing, cannot be read or has neither extension.
std::vector<ResultRecord> ReadResultsFile(const QString& path);

// The results file the process was asked for: the value of the last "--results FILE" (or
// "--results=FILE") among `arguments` (argument 0 first, as platform::arguments() gives them),
// up to a "--"; std::nullopt without one. A relative name is taken in the current folder at
// each write, as the history file's is.
std::optional<QString> ResultsFileArgument(const QStringList& arguments);
