#include "ResultModel.h"

#include "RangeWalk.h"
#include "ResultSort.h"
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int kBatchMinMs = 20;
// Qt's tree view lays out a row in some tens of nanoseconds; a period of a third of a
// microsecond per row keeps that layout near a tenth of the time between batches.
constexpr int kRowsPerBatchMs = 3000;

QDateTime instant(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

} // namespace

ResultModel::ResultModel(QObject* parent, const QString& makers)
    : QAbstractTableModel(parent), makers_(makers) {
    texts_.push_back('\0');
    batch_.setSingleShot(true);
    QObject::connect(&batch_, &QTimer::timeout, this, [this] { flush(); });
}

ResultModel::~ResultModel() = default;

int ResultModel::batchPeriodMs(int rows) {
    return std::max(kBatchMinMs, rows / kRowsPerBatchMs);
}

quint32 ResultModel::keep(const QString& text, quint32* last) {
    if (text.isEmpty())
        return 0;
    const QByteArray bytes = text.toUtf8();
    const quint32 length = quint32(bytes.size());
    if (last && *last != 0) {
        quint32 lastLength = 0;
        memcpy(&lastLength, texts_.data() + *last, sizeof lastLength);
        if (lastLength == length &&
            memcmp(texts_.data() + *last + sizeof length, bytes.constData(), length) == 0)
            return *last;
    }
    const quint32 offset = quint32(texts_.size());
    const char* lengthBytes = reinterpret_cast<const char*>(&length);
    texts_.insert(texts_.end(), lengthBytes, lengthBytes + sizeof length);
    texts_.insert(texts_.end(), bytes.cbegin(), bytes.cend());
    if (last)
        *last = offset;
    return offset;
}

QString ResultModel::textAt(quint32 offset) const {
    if (offset == 0)
        return QString();
    quint32 length = 0;
    memcpy(&length, texts_.data() + offset, sizeof length);
    return QString::fromUtf8(texts_.data() + offset + sizeof length, qsizetype(length));
}

void ResultModel::append(const StepResult& step, const StoredAnswer& before, bool answerWins) {
    Row row{};
    row.address = step.address;
    row.status = quint8(step.status);
    if (step.rttMs) {
        row.responseKind = ResponseNumber;
        row.response = *step.rttMs;
    } else if (!step.responseText.isEmpty()) {
        row.responseKind = ResponseText;
        row.response = keep(step.responseText, &lastResponse_);
    } else {
        row.responseKind = NoResponse;
    }
    row.name = keep(step.name);
    row.answered = step.answeredMs ? *step.answeredMs : kNoTime;
    row.stored = keep(before.text, &lastStored_);
    row.storedMs = before.ms && !before.text.isEmpty() ? *before.ms : kNoTime;
    row.answerWins = answerWins && step.answeredMs.has_value();
    row.seenBy = step.seenBy;
    row.tcpPort = step.tcpPort;
    row.absent = step.absent;
    row.hasMac = step.mac.has_value();
    if (step.mac)
        row.mac = *step.mac;
    if (rows_.size() == rows_.capacity())
        rows_.reserve(std::max<size_t>(1024, rows_.size() * 2));
    rows_.push_back(row);
    if (shown_ && !batch_.isActive())
        batch_.start(batchPeriodMs(announced_));
}

void ResultModel::reserve(qint64 rows) {
    // At most what a sweep of a few million addresses needs: a range of the whole address space
    // is counted, but asking for room for all of it at once would fail.
    constexpr qint64 kMostReserved = qint64(1) << 22;
    if (rows > qint64(rows_.capacity()))
        rows_.reserve(size_t(std::min(rows, kMostReserved)));
}

void ResultModel::setShown(bool shown) {
    shown_ = shown;
    if (shown)
        flush();
    else
        batch_.stop();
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
    texts_.assign(1, '\0');
    texts_.shrink_to_fit();
    lastResponse_ = 0;
    lastStored_ = 0;
    reader_.reset();
    storedSecs_.clear();
    historyTextKey_ = kNoTime;
    historyText_.clear();
    endResetModel();
}

QString ResultModel::lastAnswerText(const Row& r) const {
    return r.answerWins ? platform::dateTimeToText(r.answered) : textAt(r.stored);
}

QString ResultModel::responseText(const Row& r) const {
    switch (r.responseKind) {
    case NoResponse:
        // A host present without an echo answer shows how it was seen instead of a time.
        if (r.seenBy == SeenBy::Arp)
            return QStringLiteral("ARP");
        if (r.seenBy == SeenBy::Tcp)
            return QStringLiteral("TCP %1").arg(r.tcpPort);
        return QString();
    case ResponseNumber:
        return QString::number(r.response);
    case ResponseText:
        return textAt(r.response);
    }
    return QString();
}

QString ResultModel::vendorText(const Row& r) const {
    return r.hasMac ? makers_.makerOf(r.mac) : QString();
}

QString ResultModel::text(int row, int column) const {
    const Row& r = rows_[size_t(row)];
    switch (column) {
    case AddressColumn:
        return AddressText(r.address);
    case ResponseColumn:
        return responseText(r);
    case NameColumn:
        return textAt(r.name);
    case LastAnswerColumn:
        return lastAnswerText(r);
    case MacColumn:
        return r.hasMac ? platform::net::macText(r.mac) : QString();
    case VendorColumn:
        return vendorText(r);
    default:
        return QString();
    }
}

std::optional<qint64> ResultModel::lastAnswerMs(int row) const {
    const Row& r = rows_[size_t(row)];
    if (r.answerWins)
        return r.answered;
    if (r.storedMs != kNoTime)
        return r.storedMs;
    return std::nullopt;
}

QString ResultModel::historyAnswerText(qint64 ms) const {
    // The text holds the second, and whether it is a whole one (at midnight the time is left
    // out only then).
    const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const qint64 key = second * 2 + (ms == second * 1000 ? 1 : 0);
    if (key != historyTextKey_) {
        historyText_ = platform::dateTimeToText(ms);
        historyTextKey_ = key;
    }
    return historyText_;
}

HistoryRow ResultModel::historyRow(int row) const {
    const Row& r = rows_[size_t(row)];
    return HistoryRow{AddressText(r.address),
                      r.answerWins ? historyAnswerText(r.answered) : textAt(r.stored)};
}

std::optional<qint64> ResultModel::storedSecs(const Row& r) const {
    if (r.storedMs != kNoTime)
        return r.storedMs / 1000;
    if (r.stored == 0)
        return std::nullopt;
    const auto known = storedSecs_.find(r.stored);
    if (known != storedSecs_.end())
        return known->second;
    // One reader for all the rows: the format and the zone are looked up once.
    if (!reader_)
        reader_ = std::make_unique<platform::DateTimeReader>();
    std::optional<qint64> secs;
    try {
        secs = reader_->readSecsSinceEpoch(textAt(r.stored));
    } catch (const platform::Error&) {
    }
    storedSecs_.emplace(r.stored, secs);
    return secs;
}

std::vector<ResultRecord> ResultModel::records(const std::vector<int>& rows) const {
    std::vector<ResultRecord> out;
    out.reserve(rows.size());
    for (const int i : rows) {
        const Row& r = rows_[size_t(i)];
        ResultRecord record;
        record.address = AddressText(r.address);
        record.status = r.responseKind == ResponseText             ? ProbeStatus::UnknownHost
                        : r.status == quint8(StepStatus::Answered) ? ProbeStatus::Answered
                        : r.status == quint8(StepStatus::Present)  ? ProbeStatus::Present
                        : r.absent                                 ? ProbeStatus::Absent
                                                                   : ProbeStatus::Silent;
        switch (r.seenBy) {
        case SeenBy::None:
            break;
        case SeenBy::Echo:
            record.seenBy = QStringLiteral("echo");
            break;
        case SeenBy::Arp:
            record.seenBy = QStringLiteral("arp");
            break;
        case SeenBy::Tcp:
            record.seenBy = QStringLiteral("tcp:%1").arg(r.tcpPort);
            break;
        }
        if (r.hasMac)
            record.mac = platform::net::macText(r.mac);
        record.vendor = vendorText(r);
        if (r.responseKind == ResponseNumber)
            record.responseMs = r.response;
        record.name = textAt(r.name);
        if (r.answered != kNoTime)
            record.answerTime = instant(r.answered);
        if (r.storedMs != kNoTime)
            record.lastAnswerBefore = instant(r.storedMs);
        else if (const std::optional<qint64> secs = storedSecs(r))
            record.lastAnswerBefore = instant(*secs * 1000);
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
    case ResponseColumn: {
        if (r.responseKind == ResponseNumber)
            return qint64(r.response);
        const QString shown = responseText(r);
        return shown.isEmpty() ? QVariant() : QVariant(shown);
    }
    case NameColumn:
        return r.name == 0 ? QVariant() : QVariant(textAt(r.name));
    case MacColumn: {
        if (!r.hasMac)
            return QVariant();
        qint64 number = 0;
        for (const quint8 octet : r.mac)
            number = number << 8 | octet;
        return number;
    }
    case VendorColumn: {
        const QString vendor = vendorText(r);
        return vendor.isEmpty() ? QVariant() : QVariant(vendor);
    }
    case LastAnswerColumn: {
        if (r.answerWins)
            return qint64(r.answered / 1000);
        if (r.stored == 0)
            return QVariant();
        const std::optional<qint64> secs = storedSecs(r);
        return secs ? QVariant(*secs) : QVariant(textAt(r.stored));
    }
    default:
        return QVariant();
    }
}

void ResultModel::setLamp(int status, const QVariant& icon) {
    if (status < 0 || status > 3)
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
        return lamps_[std::min<int>(rows_[size_t(index.row())].status, 3)];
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
