#pragma once

#include <QString>
#include <functional>
#include <memory>

// One row of the result list as the history file keeps it.
struct HistoryRow {
    QString address;
    QString lastAnswer;
    bool operator==(const HistoryRow& other) const {
        return address == other.address && lastAnswer == other.lastAnswer;
    }
};

// The answer history file: section "REPORT", one line per address, its value the date-time text
// of the address's last answer or empty. Every call names the file as stored and shown
// (".\ZelProbeReport.txt" opens "./ZelProbeReport.txt"), since the name may change at any time.
//
// After each step the file holds what writing every row of the result list in turn leaves
// (platform::IniFile::writeStrings). Done literally, a sweep of n addresses writes n (n + 1) / 2
// lines. While the file is as this object last left it and the rows are the rows it wrote then
// plus one, that write would change the new row's line only: every earlier row's line already
// holds its value, written the same way. So only that line is written:
// - in place, as one pwrite() that stays within one page of the file (the line, and what
//   follows it when its length changes): a process killed at any moment leaves the old or the
//   new content, never part of the line, since the kernel copies a write one page at a time and
//   checks for a fatal signal only between pages. A write cut short (a full disk, a size limit)
//   is undone, and the full rewrite then writes it whole or says why not;
// - otherwise (the change crosses a page, or shortens the file) as a new file made of the old
//   file's bytes around the new line, copied in the kernel, renamed over the old one
//   (platform::AtomicReplace), so that no byte of it passes through this process.
// Each rewrite holds an advisory lock (flock) on the file from reading it to writing it, so that
// two processes sweeping into one file keep each other's lines.
// Everything else (another name, a file changed by someone else, a symbolic or hard link, a file
// this object does not read as plainly as IniFile does) takes the full rewrite of every row.
// Reads are answered from the content this object last read or wrote while the file's identity
// (device, inode, mode, links, size, change and modification times) is unchanged; before a write
// the bytes it replaces are compared with the file's, for a change made within one clock tick.
class HistoryFile {
  public:
    // `pageSize` is the unit the kernel copies a write in; 0 takes the system's (tests pass
    // smaller ones to place lines on both sides of a boundary).
    explicit HistoryFile(qsizetype pageSize = 0);
    ~HistoryFile();
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    // The name opened on this platform, for the sweep and the report page alike, so both always
    // open the same file for one stored name.
    static QString fileName(const QString& storedName);

    // The stored value of an address; empty when the file, the key or the value is absent.
    QString lastAnswer(const QString& storedName, const QString& address);

    // The result list holds `count` rows, rowAt(i) reads row i; rows are only ever added at the
    // end or all removed. Leaves the file as writing every row in turn does. Throws
    // platform::Error naming the file when it cannot be written.
    void rewrite(const QString& storedName, int count, const std::function<HistoryRow(int)>& rowAt);

    // Since construction (for tests and benchmarks): how many rewrites read and rewrote every
    // row, and how many replaced the file with one made from the content known.
    int fullRewrites() const { return fullRewrites_; }
    int replacements() const { return replacements_; }

  private:
    struct Snapshot;
    struct LineChange;
    Snapshot* current(const QString& path);
    // One row written into the file as known, in place or by a replacement made from the known
    // bytes; false when only the full rewrite can write it.
    bool writeLine(Snapshot& s, const HistoryRow& row, int fd);
    // The change the row makes; false when the full rewrite must write it.
    static bool planLine(const Snapshot& s, const HistoryRow& row, LineChange* c);
    // The line, and what follows when its length changes, written over the file; false (the old
    // bytes put back where they can be) when not all of it could be.
    bool writeInPlace(Snapshot& s, const LineChange& c, int fd);
    // A new file of the old one's bytes around the line; throws platform::Error naming the file.
    void replaceAround(Snapshot& s, const LineChange& c, int fd);
    void rewriteAll(const QString& path, int count, const std::function<HistoryRow(int)>& rowAt);

    qsizetype page_;
    std::unique_ptr<Snapshot> snapshot_; // the file as last read or written; empty: unknown
    // The rows the last rewrite wrote, valid while snapshot_ is what that rewrite left.
    bool rowsWritten_ = false;
    int rowCount_ = 0;
    HistoryRow lastRow_;
    int fullRewrites_ = 0;
    int replacements_ = 0;
};
