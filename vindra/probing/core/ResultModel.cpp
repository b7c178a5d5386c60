#include "ResultModel.h"

#include "RangeWalk.h"
#include "ResultSort.h"
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"

#include <algorithm>

namespace {

constexpr int kBatchMinMs = 20;
// Qt's tree view lays out a row in some tens of nanoseconds; a period of a third of a
// microsecond per row keeps that layout near a tenth of the time between batches.
constexpr int kRowsPerBatchMs = 3000;

// The number a response text holds, when it is one written as QString::number writes it.
bool ReadResponseNumber(const QString& text, quint32* value) {
    if (text.isEmpty() || text.size() > 10 || (text.size() > 1 && text.at(0) == u'0'))
        return false;
    bool ok = false;
    const qulonglong number = text.toULongLong(&ok);
    if (!ok || number > 0xffffffffu || text.at(0) == u'+')
        return false;
    *value = quint32(number);
    return true;
}

} // namespace

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {
    texts_.emplace_back();
    names_.emplace_back();
    batch_.setSingleShot(true);
    QObject::connect(&batch_, &QTimer::timeout, this, [this] { flush(); });
}

ResultModel::~ResultModel() = default;

int ResultModel::batchPeriodMs(int rows) {
    return std::max(kBatchMinMs, rows / kRowsPerBatchMs);
}

quint32 ResultModel::shared(const QString& text) {
    if (text.isEmpty())
        return 0;
    // Rows in a row mostly share their texts: the last one is the first looked at.
    if (texts_.back() == text)
        return quint32(texts_.size() - 1);
    const auto found = textIndex_.constFind(text);
    if (found != textIndex_.cend())
        return *found;
    const quint32 index = quint32(texts_.size());
    texts_.push_back(text);
    textIndex_.insert(text, index);
    return index;
}

void ResultModel::append(quint32 address, const QString& response, const QString& name,
                         const QString& lastAnswer, qint32 status, const QString& answerTime,
                         const QString& storedBefore) {
    Row row{};
    row.address = address;
    row.status = quint8(std::clamp(status, 0, 2));
    if (response.isEmpty()) {
        row.responseKind = NoResponse;
    } else if (ReadResponseNumber(response, &row.response)) {
        row.responseKind = ResponseNumber;
    } else {
        row.responseKind = ResponseText;
        row.response = shared(response);
    }
    if (!name.isEmpty()) {
        row.name = quint32(names_.size());
        names_.push_back(name);
    }
    row.lastAnswer = shared(lastAnswer);
    row.answerTime = shared(answerTime);
    row.stored = shared(storedBefore);
    if (rows_.size() == rows_.capacity())
        rows_.reserve(std::max<size_t>(1024, rows_.size() * 2));
    rows_.push_back(row);
    if (!batch_.isActive())
        batch_.start(batchPeriodMs(announced_));
}

void ResultModel::flush() {
    batch_.stop();
    const int held = size();
    if (held == announced_)
        return;
    beginInsertRows({}, announced_, held - 1);
    announced_ = held;
    endInsertRows();
}

void ResultModel::clear() {
    batch_.stop();
    beginResetModel();
    rows_ = {};
    announced_ = 0;
    texts_.resize(1);
    textIndex_.clear();
    names_.resize(1);
    textSecs_.clear();
    textRead_.clear();
    endResetModel();
}

QString ResultModel::text(int row, int column) const {
    const Row& r = rows_[size_t(row)];
    switch (column) {
    case AddressColumn:
        return AddressText(r.address);
    case ResponseColumn:
        switch (r.responseKind) {
        case NoResponse:
            return QString();
        case ResponseNumber:
            return QString::number(r.response);
        case ResponseText:
            return texts_[r.response];
        }
        return QString();
    case NameColumn:
        return names_[r.name];
    case LastAnswerColumn:
        return texts_[r.lastAnswer];
    default:
        return QString();
    }
}

HistoryRow ResultModel::historyRow(int row) const {
    return HistoryRow{text(row, AddressColumn), text(row, LastAnswerColumn)};
}

std::vector<ResultRecord> ResultModel::records(const std::vector<int>& rows) const {
    std::vector<ResultRecord> out;
    out.reserve(rows.size());
    // One reader for the rows: the format and the zone are looked up once.
    platform::DateTimeReader reader;
    const auto time = [&](quint32 text) {
        if (text == 0)
            return QDateTime();
        try {
            return reader.read(texts_[text]);
        } catch (const platform::Error&) {
            return QDateTime();
        }
    };
    for (const int i : rows) {
        const Row& r = rows_[size_t(i)];
        ResultRecord record;
        record.address = AddressText(r.address);
        record.status = r.responseKind == ResponseText ? ProbeStatus::UnknownHost
                        : r.status == 2                ? ProbeStatus::Answered
                                                       : ProbeStatus::Silent;
        if (r.responseKind == ResponseNumber)
            record.responseMs = r.response;
        record.name = names_[r.name];
        record.answerTime = time(r.answerTime);
        record.lastAnswerBefore = time(r.stored);
        out.push_back(std::move(record));
    }
    return out;
}

std::vector<ResultRecord> ResultModel::records() const {
    std::vector<int> all(rows_.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    return records(all);
}

QVariant ResultModel::sortKey(int row, int column) const {
    const Row& r = rows_[size_t(row)];
    switch (column) {
    case AddressColumn:
        return qint64(r.address);
    case ResponseColumn:
        if (r.responseKind == ResponseNumber)
            return qint64(r.response);
        return r.responseKind == ResponseText ? QVariant(texts_[r.response]) : QVariant();
    case NameColumn:
        return r.name == 0 ? QVariant() : QVariant(names_[r.name]);
    case LastAnswerColumn: {
        if (r.lastAnswer == 0)
            return QVariant();
        if (textRead_.size() < texts_.size()) {
            textRead_.resize(texts_.size(), false);
            textSecs_.resize(texts_.size());
        }
        if (!textRead_[r.lastAnswer]) {
            textRead_[r.lastAnswer] = true;
            try {
                textSecs_[r.lastAnswer] =
                    platform::textToDateTime(texts_[r.lastAnswer]).toSecsSinceEpoch();
            } catch (const platform::Error&) {
            }
        }
        const std::optional<qint64>& secs = textSecs_[r.lastAnswer];
        return secs ? QVariant(*secs) : QVariant(texts_[r.lastAnswer]);
    }
    default:
        return QVariant();
    }
}

void ResultModel::setLamp(int status, const QVariant& icon) {
    if (status < 0 || status > 2)
        return;
    lamps_[status] = icon;
    if (announced_ > 0)
        Q_EMIT dataChanged(index(0, AddressColumn), index(announced_ - 1, AddressColumn),
                           {Qt::DecorationRole});
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : announced_;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= announced_)
        return QVariant();
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == ResultSort::SortKeyRole)
        return sortKey(index.row(), index.column());
    if (role == Qt::DecorationRole && index.column() == AddressColumn)
        return lamps_[rows_[size_t(index.row())].status];
    return QVariant();
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return headers_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ResultModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                int role) {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) ||
        section < 0 || section >= ColumnCount)
        return false;
    headers_[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}
