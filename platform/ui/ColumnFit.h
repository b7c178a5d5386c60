#pragma once

#include "../Export.h"

#include <QHeaderView>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTreeView>
#include <functional>
#include <vector>

namespace platform {

// The texts a column must show whole beyond its caption and its rows, such as the widest dates
// of the current format; `decorated` for a column whose cells carry the view's icon.
struct ColumnTexts {
    QStringList texts;
    bool decorated = false;
};

// Widens the columns of a report list so that none cuts its text: each becomes as wide as the
// widest of its caption, the rows in view and its own texts (never narrower than it was made).
// It fits when the list is shown, when a caption changes (the language switch) and when its font
// or style does; a column whose width the user has dragged keeps it. Lives as long as the view.
class PLATFORM_API ColumnFit : public QObject {
  public:
    ColumnFit(QTreeView* view, std::function<ColumnTexts(int column)> texts);

    void fit();

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    int textWidth(const QString& text, bool decorated) const;
    void follow(QAbstractItemModel* model);

    QTreeView* view_;
    std::function<ColumnTexts(int)> texts_;
    std::vector<int> made_; // the widths the columns were made with
    QSet<int> user_;        // columns the user has sized
    QPointer<QAbstractItemModel> model_;
    QMetaObject::Connection captions_;
    bool fitting_ = false;
    bool dragging_ = false; // a mouse button held on the header
};

} // namespace platform
