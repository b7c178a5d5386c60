#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>
#include <vector>

// vindra-history: reads answer history files and results files outside the window.
namespace history_tool {

// Exit status: something listed (or pushed), nothing found, or a failure (which may follow a
// partial list); the database could not be reached or the connection broke (nothing written);
// pushed, but lines that do not read were left out or values changed to be stored.
enum ExitStatus {
    Listed = 0,
    NothingFound = 1,
    Failure = 2,
    Unreachable = 3,
    PushedWithErrors = 4
};

// One address of one or more history files: the latest of its last answers.
struct HistoryEntry {
    QString address;
    QString stored;                 // the value as stored, empty when it never answered
    std::optional<qint64> answered; // that value read back, msecs since the epoch
    QString file;                   // where the value chosen stands
};

struct MergedHistory {
    // Ordered by address (by number; keys that are no address after them, by text).
    std::vector<HistoryEntry> entries;
    // "<file>:<line>: ..." for each stored value that does not read back as a date and time;
    // such a value counts as absent from its file.
    QStringList errors;
};

// Merges section "REPORT" of every file by the latest answer per address (an answer beats none;
// of two equal instants the smaller text wins), so the files may come in any order. Dates are
// read as the window reads them (platform::DateTimeReader). Throws platform::Error naming the
// file when one is missing or cannot be read.
MergedHistory MergeHistories(const QStringList& files);

// Numeric order of address texts; a text that is no address comes after every address.
bool AddressLess(const QString& a, const QString& b);

// Whole days since `answered` at `now`, counted as the report counts them (calendar days in
// local clock time).
qint64 DaysSince(qint64 answered, const QDateTime& now);

// Runs one command line (the arguments after the program's name), writing the listing to `out`
// and errors and usage to `err`. Answers the exit status.
int Run(const QStringList& arguments, QTextStream& out, QTextStream& err, const QDateTime& now);

} // namespace history_tool
