#pragma once

#include "HistoryFile.h"
#include "HistoryMerge.h"
#include "ResultsFile.h"
#include "StepResult.h"
#include "platform/net/MacMakers.h"

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace platform {
class DateTimeReader;
}

// The rows of the result list: one per probed address, added only at the end, each from the
// StepResult its step made. A row is a few numbers (48 bytes) and its texts (a name, a stored
// answer) are kept once in one block of UTF-8; times stay instants, and every text of a cell is
// made when it is asked for.
//
// A row is held from append() on (size(), text(), historyRow() see it at once), but the view
// hears of new rows in batches (rowCount() counts those announced): Qt's tree view lays out
// every row again after each insertion, so announcing each row alone would make a long sweep
// quadratic. A batch is announced one batch period after its first row, a period that grows
// with the list so that laying it out stays a small share of the time; flush() announces at
// once. While no view shows the rows (setShown), nothing is announced until one does.
class ResultModel : public QAbstractTableModel {
  public:
    // The Part's four columns, then the machine behind an answer: its MAC and that MAC's maker.
    enum Column {
        AddressColumn,
        ResponseColumn,
        NameColumn,
        LastAnswerColumn,
        MacColumn,
        VendorColumn,
        ColumnCount
    };

    // makers: where the makers of MAC addresses are read from, at the first one shown.
    explicit ResultModel(QObject* parent = nullptr, const QString& makers = QString::fromLatin1(
                                                        platform::net::MacMakers::DefaultFolder));
    ~ResultModel() override;

    // A step's row. `before` is what the history held for the address before the step (the
    // results file and the window's copy give it), `answerWins` whether the row's last answer is
    // the step's answer rather than the stored text (MergeLastAnswer).
    void append(const StepResult& step, const StoredAnswer& before, bool answerWins);
    // A row with nothing stored before: its last answer is the step's answer, if any.
    void append(const StepResult& step) { append(step, {}, step.answeredMs.has_value()); }
    void clear();
    // Room for this many rows in all (up to about four million), so that a long sweep does not
    // copy its rows as it grows.
    void reserve(qint64 rows);
    // Announces the rows held but not announced yet, in one insertion.
    void flush();
    // Whether a view shows the rows. While none does, new rows wait unannounced (a hidden tree
    // view lays out every row of the list again at each insertion all the same); shown again,
    // they are announced at once.
    void setShown(bool shown);

    int size() const { return int(rows_.size()); }
    QString text(int row, int column) const;
    qint32 status(int row) const { return rows_[size_t(row)].status; }
    quint32 address(int row) const { return rows_[size_t(row)].address; }
    // The row's last answer as an instant, where it is one this sweep made (the step's answer,
    // or a stored one that this sweep wrote); std::nullopt for a stored text or none.
    std::optional<qint64> lastAnswerMs(int row) const;
    HistoryRow historyRow(int row) const;
    // Rows as the results file has them: the instants as they are, a stored text read back (one
    // that does not read back gives no time).
    std::vector<ResultRecord> records(const std::vector<int>& rows) const;
    std::vector<ResultRecord> records() const; // every row held

    // A cell's key for sorting (ResultSort::SortKeyRole): the address as a number, a response in
    // milliseconds, a name, a last answer in seconds since the epoch (a text that does not read
    // back as itself); none for an empty cell.
    QVariant sortKey(int row, int column) const;

    // The lamp shown for each status (a QIcon): StepStatus 0 to 3.
    void setLamp(int status, const QVariant& icon);
    // How long the first row of a batch waits to be announced, with this many rows held.
    static int batchPeriodMs(int rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

  private:
    enum ResponseKind : quint8 { NoResponse, ResponseNumber, ResponseText };
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();
    struct Row {
        qint64 answered; // this step's answer, ms since the epoch; kNoTime: none
        qint64 storedMs; // the stored answer as an instant this sweep made; kNoTime: not one
        quint32 address;
        quint32 response; // milliseconds, or the offset of its text in texts_
        quint32 name;     // offset in texts_; 0: none
        quint32 stored;   // offset in texts_ of the history's text before the step; 0: empty
        quint8 status;    // StepStatus
        ResponseKind responseKind;
        bool answerWins;
        SeenBy seenBy;
        bool absent;
        bool hasMac;
        quint16 tcpPort;
        std::array<quint8, 6> mac;
    };

    // Offsets into texts_: a length, then the text's UTF-8. The empty text is 0; a text equal
    // to the one at *last is kept once.
    quint32 keep(const QString& text, quint32* last = nullptr);
    QString textAt(quint32 offset) const;
    // The stored text of a row read back, in seconds since the epoch, once per text.
    std::optional<qint64> storedSecs(const Row& r) const;
    QString lastAnswerText(const Row& r) const;
    // The history's text of an answer instant: made once for the answers of one second, which
    // the steps of a batch mostly share.
    QString historyAnswerText(qint64 ms) const;
    QString responseText(const Row& r) const;
    QString vendorText(const Row& r) const;

    std::vector<Row> rows_;
    int announced_ = 0;
    bool shown_ = true;
    std::vector<char> texts_; // [0] is a placeholder, so that no text is at 0
    quint32 lastResponse_ = 0;
    quint32 lastStored_ = 0;
    mutable std::unique_ptr<platform::DateTimeReader> reader_; // made when a stored text is read
    mutable std::unordered_map<quint32, std::optional<qint64>> storedSecs_;
    mutable qint64 historyTextKey_ = kNoTime; // historyAnswerText's last instant, in its unit
    mutable QString historyText_;
    QVariant lamps_[4];
    mutable platform::net::MacMakers makers_; // read at the first maker shown
    QString headers_[ColumnCount];
    QTimer batch_;
};
