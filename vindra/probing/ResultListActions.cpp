#include "ResultListActions.h"

#include "Sweep.h"
#include "module/core/ModuleState.h"
#include "probe/FormVindra.h"
#include "probing/core/ResultsFile.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>
#include <algorithm>

ResultListActions::ResultListActions(TFormVindra& window)
    // Owned by the list: its filter then never sees the list's events after the window's part
    // of the object is gone.
    : QObject(window.ListView), window_(window), list_(window.ListView),
      menu_(new QMenu(window.ListView)) {
    QTreeView* list = list_;
    menu_->setObjectName(QStringLiteral("PopupMenuResults"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Copy = new QAction(list);
    Copy->setObjectName(QStringLiteral("ResultCopy"));
    // Shown in the menu; the key itself is taken from the list below, before the view's own
    // copy of the current cell.
    Copy->setShortcut(QKeySequence::Copy);
    Copy->setShortcutContext(Qt::WidgetShortcut);
    list->installEventFilter(this);
    Export = new QAction(list);
    Export->setObjectName(QStringLiteral("ResultExport"));
    menu_->addAction(Copy);
    menu_->addAction(Export);
    menu_->addSeparator();
    menu_->addAction(window.Fensterwechseln1);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup(at); });
    connect(Copy, &QAction::triggered, this, window.Handler([this] { copy(); }));
    connect(Export, &QAction::triggered, this, window.Handler([this] { exportAll(); }));
    exportDialog_.filter = QStringLiteral("CSV (*.csv)");
    exportDialog_.defaultSuffix = QStringLiteral("csv");
    exportDialog_.confirmOverwrite = true;
}

bool ResultListActions::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_ ||
        (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->matches(QKeySequence::Copy))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        key->accept(); // a key press, not a shortcut, so it comes here once
        return true;
    }
    Copy->trigger();
    return true;
}

void ResultListActions::popup(const QPoint& at) {
    Copy->setText(Lang("&Copy", "&Kopieren"));
    Export->setText(Lang("&Export…", "&Exportieren…"));
    const bool any = list_->model()->rowCount() > 0;
    Copy->setEnabled(any && list_->selectionModel()->hasSelection());
    Export->setEnabled(any);
    menu_->popup(list_->viewport()->mapToGlobal(at));
}

void ResultListActions::copy() {
    QTreeView* list = list_;
    // In the order the list shows them; the rows are the model's own.
    QModelIndexList selected = list->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const auto* order = qobject_cast<const QAbstractProxyModel*>(list->model());
    std::vector<int> rows;
    for (const QModelIndex& index : selected)
        rows.push_back(order ? order->mapToSource(index).row() : index.row());
    if (rows.empty())
        return;
    QGuiApplication::clipboard()->setText(
        ResultsTabText(window_.Probing().results().records(rows)));
}

void ResultListActions::exportAll() {
    const std::optional<QString> name = platform::dialogs().saveFile(&window_, exportDialog_);
    if (!name)
        return;
    exportDialog_.fileName = *name;
    WriteResultsFile(*name, window_.Probing().results().records(), ResultsFormat::Csv);
}
