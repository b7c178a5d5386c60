#pragma once

#include <QSortFilterProxyModel>

// The order a header click gives the result list, over the rows' model without changing it (the
// history file and each step follow the model's order). Each cell gives its key in SortKeyRole:
// a number (an address as its 32 bits, a response in milliseconds, a time in seconds since the
// epoch) or a text; a cell without a key comes after those with one. Equal keys follow the
// probing order (reversed in a descending sort). The first click on a column sorts ascending;
// sort(-1) returns to the probing order.
class ResultSort : public QSortFilterProxyModel {
  public:
    static constexpr int SortKeyRole = Qt::UserRole + 1;

    explicit ResultSort(QObject* parent = nullptr);

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
