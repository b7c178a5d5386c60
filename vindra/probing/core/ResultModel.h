#pragma once

#include "HistoryFile.h"
#include "ResultsFile.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <optional>
#include <vector>

// The rows of the result list: one per probed address, added only at the end. A row is a few
// numbers (28 bytes); its texts are made when they are shown, and texts that many rows share
// (dates of the same second, "Unknown Host") are kept once.
//
// A row is held from append() on (size(), text(), historyRow() see it at once), but the view
// hears of new rows in batches (rowCount() counts those announced): Qt's tree view lays out
// every row again after each insertion, so announcing each row alone would make a long sweep
// quadratic. A batch is announced one batch period after its first row, a period that grows
// with the list so that laying it out stays a small share of the time; flush() announces at
// once.
class ResultModel : public QAbstractTableModel {
  public:
    enum Column { AddressColumn, ResponseColumn, NameColumn, LastAnswerColumn, ColumnCount };

    explicit ResultModel(QObject* parent = nullptr);
    ~ResultModel() override;

    // address: the four octets as one number, the first octet most significant. answerTime is
    // this step's answer (empty without one), storedBefore the history's text before the step:
    // the results file and the window's copy give both.
    void append(quint32 address, const QString& response, const QString& name,
                const QString& lastAnswer, qint32 status, const QString& answerTime = QString(),
                const QString& storedBefore = QString());
    void clear();
    // Announces the rows held but not announced yet, in one insertion.
    void flush();

    int size() const { return int(rows_.size()); }
    QString text(int row, int column) const;
    qint32 status(int row) const { return rows_[size_t(row)].status; }
    HistoryRow historyRow(int row) const;
    // Rows as the results file has them, their date texts read back (one that does not read
    // back gives no time).
    std::vector<ResultRecord> records(const std::vector<int>& rows) const;
    std::vector<ResultRecord> records() const; // every row held

    // A cell's key for sorting (ResultSort::SortKeyRole): the address as a number, a response in
    // milliseconds, a name, a last answer in seconds since the epoch (a text that does not read
    // back as itself); none for an empty cell.
    QVariant sortKey(int row, int column) const;

    // The lamp shown for each status (a QIcon).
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
    struct Row {
        quint32 address;
        quint32 response;   // milliseconds, or the index of its text in texts_
        quint32 name;       // index in names_; 0: none
        quint32 lastAnswer; // index in texts_; 0: empty
        quint32 answerTime; // index in texts_; 0: no answer in this step
        quint32 stored;     // index in texts_ of the history's text before the step; 0: empty
        quint8 status;
        ResponseKind responseKind;
    };

    quint32 shared(const QString& text);

    std::vector<Row> rows_;
    int announced_ = 0;
    std::vector<QString> texts_; // [0] is empty
    // texts_[i] read back as a date, in seconds since the epoch, once it was sorted by.
    mutable std::vector<std::optional<qint64>> textSecs_;
    mutable std::vector<bool> textRead_;
    QHash<QString, quint32> textIndex_;
    std::vector<QString> names_; // [0] is empty
    QVariant lamps_[3];
    QString headers_[ColumnCount];
    QTimer batch_;
};
