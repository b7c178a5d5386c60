#pragma once

#include "platform/ui/Dialogs.h"

#include <QObject>

class QAction;
class QMenu;
class QTreeView;
class TFormVindra;

// The result list's context menu: "Copy" (Ctrl+C, the selected rows tab-separated) and
// "Export…" (every row, as the CSV of --results), above the window's own item, which the menu
// keeps. Rows can be selected several at a time for copying. The texts follow the window's
// language at each opening.
class ResultListActions : public QObject {
  public:
    explicit ResultListActions(TFormVindra& window);

    QAction* Copy;
    QAction* Export;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void popup(const QPoint& at);
    void copy();
    void exportAll();

    TFormVindra& window_;
    // The filter may see the list's events while the window is being destroyed, when the window
    // is no TFormVindra any more: it compares with this, not with a member of the window.
    QTreeView* list_;
    QMenu* menu_;
    platform::FileDialogOptions exportDialog_;
};
