#include "ResultSort.h"

namespace {

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

ResultSort::ResultSort(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(SortKeyRole);
    // Rows arrive during a sweep: each batch goes into its place in the order shown.
    setDynamicSortFilter(true);
}

QVariant ResultSort::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

bool ResultSort::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QVariant a = left.data(SortKeyRole);
    const QVariant b = right.data(SortKeyRole);
    const bool hasA = a.isValid() && !(a.typeId() == QMetaType::QString && a.toString().isEmpty());
    const bool hasB = b.isValid() && !(b.typeId() == QMetaType::QString && b.toString().isEmpty());
    if (hasA != hasB)
        return hasA;
    if (hasA) {
        if (isNumber(a) && isNumber(b)) {
            // Both as integers where they are (32-bit addresses, seconds), exact beyond 2^53.
            if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double) {
                if (a.toLongLong() != b.toLongLong())
                    return a.toLongLong() < b.toLongLong();
            } else if (a.toDouble() != b.toDouble()) {
                return a.toDouble() < b.toDouble();
            }
        } else if (isNumber(a) != isNumber(b)) {
            return isNumber(a); // numbers before texts ("Unknown Host" after the times)
        } else {
            const int c = a.toString().compare(b.toString(), Qt::CaseInsensitive);
            if (c != 0)
                return c < 0;
        }
    }
    // Equal keys follow the probing order.
    return left.row() < right.row();
}
