#include "ColumnFit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace platform {

ColumnFit::ColumnFit(QTreeView* view, std::function<ColumnTexts(int column)> texts)
    : QObject(view), view_(view), texts_(std::move(texts)) {
    QHeaderView* header = view->header();
    for (int i = 0; i < header->count(); ++i)
        made_.push_back(header->sectionSize(i));
    view->installEventFilter(this);
    header->viewport()->installEventFilter(this);
    // Only a size the user drags (or sets by a double click on the divider) is the user's: the
    // header also resizes sections itself.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int) {
        if (dragging_ && !fitting_)
            user_.insert(section);
    });
    follow(view->model());
}

void ColumnFit::follow(QAbstractItemModel* model) {
    if (model == model_)
        return;
    disconnect(captions_);
    model_ = model;
    if (model)
        captions_ = connect(model, &QAbstractItemModel::headerDataChanged, this,
                            [this](Qt::Orientation orientation) {
                                if (orientation == Qt::Horizontal && view_->isVisible())
                                    fit();
                            });
}

// What the view's delegate asks for the text: the style's size of an item with it, in the
// view's font, with the view's icon where the column has one.
int ColumnFit::textWidth(const QString& text, bool decorated) const {
    QStyleOptionViewItem option;
    option.initFrom(view_);
    option.font = view_->font();
    option.fontMetrics = view_->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    option.textElideMode = view_->textElideMode();
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.decorationSize = view_->iconSize();
    if (decorated)
        option.features |= QStyleOptionViewItem::HasDecoration;
    option.widget = view_;
    return view_->style()
        ->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view_)
        .width();
}

void ColumnFit::fit() {
    follow(view_->model());
    QHeaderView* header = view_->header();
    fitting_ = true;
    for (int i = 0; i < header->count(); ++i) {
        if (user_.contains(i))
            continue;
        if (size_t(i) >= made_.size())
            made_.push_back(header->sectionSize(i));
        // The rows in view as the delegate measures them (public on the base class).
        int need = qMax(made_[size_t(i)], header->sectionSizeHint(i));
        need = qMax(need, static_cast<const QAbstractItemView*>(view_)->sizeHintForColumn(i));
        const ColumnTexts own = texts_ ? texts_(i) : ColumnTexts{};
        for (const QString& text : own.texts)
            need = qMax(need, textWidth(text, own.decorated));
        if (need != header->sectionSize(i))
            header->resizeSection(i, need);
    }
    fitting_ = false;
}

bool ColumnFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            fit();
            break;
        default:
            break;
        }
    } else {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            dragging_ = true;
            break;
        case QEvent::MouseButtonRelease:
            // The header handles the release (a double click's resize) after this filter.
            QMetaObject::invokeMethod(
                this, [this] { dragging_ = false; }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace platform
