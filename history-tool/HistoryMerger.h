#pragma once

#include "HistoryTool.h"
#include "probing/core/HistoryIndex.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class DateTimeReader;
}

namespace history_tool {

// The merge of history files (see MergeHistories), read piece by piece: what it holds grows
// with the number of addresses, not with the files' sizes. An address as the sweep writes it
// is kept as a number with its answer and the stored text's bytes; any other key whole.
class HistoryMerger {
  public:
    HistoryMerger();
    ~HistoryMerger();
    HistoryMerger(const HistoryMerger&) = delete;
    HistoryMerger& operator=(const HistoryMerger&) = delete;

    // Merges section "REPORT" of one more file. Throws platform::Error naming the file when it
    // is missing or cannot be read.
    void add(const QString& file);
    // "<file>:<line>: ..." for each stored value that did not read back.
    const QStringList& errors() const { return errors_; }
    // Every entry in address order (see MergedHistory).
    void forEach(const std::function<void(const HistoryEntry&)>& f);

  private:
    struct Record {
        quint32 address;
        quint32 stored;     // the stored text's bytes in texts_
        quint32 storedSize; //
        quint16 file;       // where the value chosen stands
        quint16 seenIn;     // the last file whose lines named it: the first line of a key counts
        qint64 answered;    // msecs since the epoch, or kNever, or kAbsent
    };
    // One key's first line in a file: `address` its number when it is one, `known` its record.
    void take(const QString& file, int line, std::optional<quint32> address,
              std::optional<quint32> known, const QByteArray& key, const QByteArray& value);
    QString storedText(const Record& r) const;
    HistoryEntry entryOf(const Record& r) const;

    std::unique_ptr<platform::DateTimeReader> reader_;
    HistoryIndex index_; // address -> position in records_
    std::vector<Record> records_;
    QByteArray texts_;
    QHash<QString, HistoryEntry> others_; // keys that are no address as the sweep writes it
    QStringList files_;
    QStringList errors_;
};

} // namespace history_tool
