#pragma once

#include "platform/file/File.h"

#include <QString>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <vector>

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
// After each batch of steps the file holds what writing every row of the result list in turn
// after every step leaves (platform::IniFile::writeStrings). Done literally, a sweep of n
// addresses writes n (n + 1) / 2 lines. While the file is as this object last left it, that
// write changes the lines of the batch's rows only: every earlier row's line already holds its
// value. So only those lines are written, in one pass under the lock:
// - in place, each as one pwrite() that stays within one page of the file: a process killed at
//   any moment leaves the old or the new content of each line, never part of one, since the
//   kernel copies a write one page at a time and checks for a fatal signal only between pages.
//   New lines at the end of the file go in the same way, in order, so a kill keeps a prefix of
//   them. A write cut short (a full disk, a size limit) is undone, and the IniFile rewrite then
//   writes it whole or says why not;
// - otherwise (a line crosses a page, changes its length, or a new one goes before other lines)
//   the whole batch goes into a new file made of the old file's bytes around the new lines,
//   copied in the kernel and renamed over the old one (platform::AtomicReplace): one replacement
//   per batch at most. With a writer thread (setWriterThread) the copy and the rename run on a
//   thread of their own that holds the batch's lock until the new file is in place, so the
//   caller's steps go on meanwhile: a sweep writes its lines in the file's order, so nearly
//   every batch of 50 ms holds a line across a page, and at a million lines each such batch
//   copies 30 MB (10 to 30 ms). The thread also makes the last close of the file replaced
//   before, which frees its blocks (on a file system mounted with `discard`, a wait for the
//   disk). Until the thread is done its rows are read from the batch, every other value from
//   the old file (the same bytes); the next batch waits for it, so the rows that come meanwhile
//   form that batch, and an error of the thread is thrown by the next call that writes.
// Rows wait for their batch at most `periodMs` (and at most `maxRows` of them), or, while a
// replacement is being written, until it is done: a kill loses at most the rows that wait and
// the batch being written, never a line written before.
// The file is read once, in the background from prepare() on, into an index of the line of each
// address (HistoryIndex); values are read from the file at those lines. It is read again only
// when its identity (device, inode, mode, links, size, change and modification times) moved, or
// when the bytes a batch replaces are not the ones the index expects (a change made within one
// clock tick). Each batch holds an advisory lock (flock) on the file from its check to its last
// write, so that two processes sweeping into one file keep each other's lines. A file changed
// by someone else takes every row of the result list; a symbolic or hard link, or a file this
// object does not read as plainly as IniFile does, takes IniFile's rewrite of the rows.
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

    // How rows are batched: a batch is written once it holds `maxRows` rows or its first row has
    // waited `periodMs`; the first row of a list, and the first after another name, at once
    // unless the file is known (read or written before).
    // 1 and 0 (the default) write every step at once.
    void setBatchLimits(int maxRows, int periodMs);
    int batchPeriodMs() const { return periodMs_; }
    // Whether a batch that replaces the file does so on a thread of its own (above); off
    // unless set. flush() always writes before it returns.
    void setWriterThread(bool on) { writer_ = on; }

    // Starts reading the file in the background, so that the first steps need not wait for it.
    void prepare(const QString& storedName);

    // The stored value of an address, as the rows waiting for their batch leave it; empty when
    // the file, the key or the value is absent.
    QString lastAnswer(const QString& storedName, const QString& address);

    // The result list holds `count` rows, rowAt(i) reads row i; rows are only ever added at the
    // end or all removed, and rowAt stays valid until the next call of rewrite() or flush().
    // Leaves the file, once the batch is written, as writing every row in turn does. Throws
    // platform::Error naming the file when it cannot be written.
    void rewrite(const QString& storedName, int count, const std::function<HistoryRow(int)>& rowAt);
    // Writes the rows that wait; before the list is emptied, at a sweep's end, before a reader.
    void flush();
    // Writes the rows that wait if their batch is due and no replacement is being written; takes
    // the end of one that is done. Between steps, when msUntilDue() has passed.
    void writeDue();
    // Rows wait for their batch, or a replacement is being written.
    bool pending() const { return !pending_.empty() || flight_; }
    // How long the rows that wait may still wait; 0 when their batch is due. While a
    // replacement is being written, how soon to look whether it is done.
    int msUntilDue() const;
    // How many rows of the list, from the first, are in the file; the others wait for their
    // batch or are being written (for tests of what a kill may lose).
    int written() const;

    // Since construction (for tests and benchmarks): how many batches read and rewrote every
    // row, how many replaced the file, and how many were written at all.
    int fullRewrites() const { return fullRewrites_; }
    int replacements() const { return replacements_; }
    int batches() const { return batches_; }
    // The memory the index of the file holds.
    qsizetype indexBytes() const;

  private:
    struct Snapshot;
    struct Edit;
    struct Replaced;
    struct Flight;
    using Clock = std::chrono::steady_clock;
    // The file as known, read again when its identity moved: that of the name, or `locked`, the
    // file a batch holds the lock of.
    Snapshot* current(const QString& path, bool recheck, const struct stat* locked = nullptr);
    void takeBackground(const QString& path);
    // Writes `rows` over the file as known, in place or by one replacement; false when only a
    // reload or the IniFile rewrite can write them.
    // `fd`: the locked file's descriptor for writing, or -1.
    // `deferred`: where the edits of a replacement go, for the writer thread; nullptr: replaced
    // here.
    bool writeRows(Snapshot& s, const std::vector<HistoryRow>& rows, int fd,
                   std::vector<Edit>* deferred);
    bool writeInPlace(Snapshot& s, const std::vector<Edit>& edits, int locked);
    void replace(Snapshot& s, const std::vector<Edit>& edits);
    // The file of `size` bytes open as `from`, with `edits`, renamed over `path`; any thread.
    static Replaced replaced(const QString& path, int from, qint64 size,
                             const std::vector<Edit>& edits);
    // `s` becomes the file replaced.
    void adopt(Snapshot& s, const std::vector<Edit>& edits, Replaced r);
    // Writes the rows that wait as one batch; `mayDefer`: a replacement on the writer thread.
    void writeBatch(bool mayDefer);
    // Takes the end of the replacement being written, throwing its error; false when it is not
    // done and `wait` is false.
    bool settle(bool wait);
    void rewriteAll(const QString& path, const std::vector<HistoryRow>& rows);
    void addPending(HistoryRow row);
    // Rows [0, count) of the list, as the last rewrite() named them.
    std::vector<HistoryRow> rowsBefore(int count) const;

    qsizetype page_;
    int maxRows_ = 1;
    int periodMs_ = 0;
    std::unique_ptr<Snapshot> snapshot_; // the file as last read or written; empty: unknown
    std::future<std::unique_ptr<Snapshot>> background_;
    QString backgroundPath_;
    Clock::time_point checked_; // when snapshot_'s identity was last compared with the file's
    // The rows written, valid while snapshot_ is what that write left.
    bool rowsWritten_ = false;
    int rowCount_ = 0;
    HistoryRow lastRow_;
    // Rows [pendingFrom_, pendingFrom_ + pending_.size()) of the list, for pendingPath_.
    QString pendingPath_;
    int pendingFrom_ = 0;
    std::vector<HistoryRow> pending_;
    std::vector<quint32> pendingNumbers_; // their addresses, for the step's look-up
    Clock::time_point pendingSince_;
    std::function<HistoryRow(int)> rowAt_;
    int fullRewrites_ = 0;
    int replacements_ = 0;
    int batches_ = 0;
    bool writer_ = false;
    platform::FileDescriptor retired_; // the file the last replacement replaced, still open
    std::unique_ptr<Flight> flight_;   // the replacement the writer thread writes; last, so that
                                       // it ends before the rest goes
};
