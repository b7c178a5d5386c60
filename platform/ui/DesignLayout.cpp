/*
 * Keeps child widgets where their design rectangles put them, scaled by a factor, while their
 * parent changes size. A parent with placed controls owns one host object with their records, the
 * scale and the design size; the functions that change a layout update that host and then call
 * relayout(). A resize of the parent, or an aligned control being shown or hidden, reaches the
 * host's event filter and ends in the same call. The walk goes from parent to child, because a
 * child's layout starts from the size it has just been given, and a shared flag stops events
 * raised on the way from starting another walk.
 */
#include "DesignLayout.h"

#include "../Error.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <vector>

namespace platform {

namespace {

// Edges are rounded, not sizes, so controls that touch at design still touch after scaling.
QRect scaled(const QRect& r, double f) {
    // At factor 1.25 a control at x 10, 10 wide, gets the edges 13 and 25, so it is 12 wide, and a
    // neighbour at 20 starts at 25. Rounding the width by itself would give 13 and overlap the
    // neighbour by a pixel.
    const int left = qRound(r.x() * f), top = qRound(r.y() * f);
    return QRect(left, top, qRound((r.x() + r.width()) * f) - left,
                 qRound((r.y() + r.height()) * f) - top);
}

QSize scaled(const QSize& s, double f) {
    return QSize(qRound(s.width() * f), qRound(s.height() * f));
}

QMargins scaled(const QMargins& m, double f) {
    return QMargins(qRound(m.left() * f), qRound(m.top() * f), qRound(m.right() * f),
                    qRound(m.bottom() * f));
}

// Place and length on one axis of a control that is not aligned.
std::pair<int, int> anchored(int pos, int length, int designParent, int actualParent, bool nearEdge,
                             bool farEdge) {
    // Negative when the parent is smaller than at design.
    const int growth = actualParent - designParent;
    // The length takes up the whole change: 100 in a parent grown from 300 to 360 becomes 160. It
    // stops at 0 when the parent shrinks further than the control is long.
    if (nearEdge && farEdge)
        return {pos, qMax(0, length + growth)};
    if (farEdge)
        return {pos + growth, length};
    if (nearEdge || designParent <= 0)
        return {pos, length};
    // Position 40 and length 20 in a parent of 200 have their centre at 50; at 300 the centre
    // moves to 75 and the position to 65. The test above also keeps a zero design size out of this
    // division.
    const double centre = (pos + length / 2.0) * actualParent / designParent;
    return {qRound(centre - length / 2.0), length};
}

// The guarded pointer turns null when the control is deleted, and layout() then drops the record.
// The rectangle stays in design pixels however often the scale changes, so rounding does not pile
// up.
struct Item {
    QPointer<QWidget> widget;
    QRect design;
    Align align;
    int anchors;
};

class LayoutHost;
// Declared ahead because LayoutHost::designSize() looks up the host one level higher.
LayoutHost* hostOf(const QWidget* parent);

// Kept as a child object of the parent: the records of its placed controls and what the
// parent looked like at design. All design figures are multiplied by `scale`.
class LayoutHost : public QObject {
  public:
    explicit LayoutHost(QWidget* parent) : QObject(parent), parent_(parent) {
        // The class has no Q_OBJECT, so findChild() cannot tell it from another QObject by type;
        // hostOf() relies on this name.
        setObjectName(QStringLiteral("DesignLayoutHost"));
        if (qobject_cast<QGroupBox*>(parent))
            margins_ = QMargins(1, 14, 1, 1);
        parent->installEventFilter(this);
    }

    void add(QWidget* control, const QRect& design, Align align, int anchors) {
        // Must be read before the first record is laid out; designSize() falls back on it when
        // nothing better is known.
        if (!designSize_ && !fallbackSize_)
            fallbackSize_ = parent_->size();
        for (Item& item : items_) {
            if (item.widget == control) {
                item.design = design;
                item.align = align;
                item.anchors = anchors;
                return;
            }
        }
        items_.push_back({control, design, align, anchors});
        // Lets eventFilter() see this control being shown or hidden.
        control->installEventFilter(this);
    }

    // The pointer leads into items_, so it holds only until add() or layout() changes the list.
    const Item* find(const QWidget* control) const {
        for (const Item& item : items_)
            if (item.widget == control)
                return &item;
        return nullptr;
    }

    Item* find(const QWidget* control) {
        for (Item& item : items_)
            if (item.widget == control)
                return &item;
        return nullptr;
    }
    double scale() const { return scale_; }

    void setDesignSize(const QSize& size) { designSize_ = size; }
    void setMargins(const QMargins& margins) { margins_ = margins; }
    // Factors multiply: 1.25 applied twice gives 1.5625.
    void scaleBy(double factor) { scale_ *= factor; }

    // Aligned controls cut strips off a shrinking area, one alignment per pass; the others are
    // then placed by the parent's full size, whatever the strips took. Grandchildren are left to
    // relayoutTree().
    void layout() {
        // Deleted controls and those moved to another parent go first, so the loops below can use
        // the widget without a null check.
        items_.erase(std::remove_if(items_.begin(), items_.end(),
                                    [this](const Item& item) {
                                        return !item.widget ||
                                               item.widget->parentWidget() != parent_;
                                    }),
                     items_.end());
        QRect area = parent_->rect().marginsRemoved(scaled(margins_, scale_));
        for (Align pass : {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client}) {
            for (const Item& item : items_) {
                if (item.align != pass || explicitlyHidden(item.widget))
                    continue;
                const QRect r = scaled(item.design, scale_);
                QRect g;
                switch (pass) {
                case Align::Top:
                    g = QRect(area.left(), area.top(), area.width(), r.height());
                    area.setTop(area.top() + r.height());
                    break;
                case Align::Bottom:
                    // QRect::bottom() is the last row inside, hence the + 1: in an area of rows 0
                    // to 99 a control 20 high starts at 80, and the area then ends at 79.
                    g = QRect(area.left(), area.bottom() + 1 - r.height(), area.width(),
                              r.height());
                    area.setBottom(area.bottom() - r.height());
                    break;
                case Align::Left:
                    g = QRect(area.left(), area.top(), r.width(), area.height());
                    area.setLeft(area.left() + r.width());
                    break;
                case Align::Right:
                    g = QRect(area.right() + 1 - r.width(), area.top(), r.width(), area.height());
                    area.setRight(area.right() - r.width());
                    break;
                default:
                    // The area is not reduced here, so several Client controls get the same
                    // rectangle.
                    g = area;
                    break;
                }
                // Aligned controls that do not fit shrink to nothing rather than turn inside out.
                item.widget->setGeometry(g.x(), g.y(), qMax(0, g.width()), qMax(0, g.height()));
            }
        }
        const QSize design = designSize();
        const QSize actual = parent_->size();
        // Hidden controls are placed as well, so showing one later needs no new layout.
        for (const Item& item : items_) {
            if (item.align != Align::None)
                continue;
            const QRect r = scaled(item.design, scale_);
            const auto [x, w] = anchored(r.x(), r.width(), design.width(), actual.width(),
                                         item.anchors & akLeft, item.anchors & akRight);
            const auto [y, h] = anchored(r.y(), r.height(), design.height(), actual.height(),
                                         item.anchors & akTop, item.anchors & akBottom);
            item.widget->setGeometry(x, y, w, h);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A new child counts as hidden until it is first shown. The second flag marks an explicit
    // call; without that test, a layout run before the window's first show would skip its aligned
    // controls.
    static bool explicitlyHidden(const QWidget* w) {
        return w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
    }

    // The design size in present (scaled) pixels.
    QSize designSize() const {
        if (designSize_)
            return scaled(*designSize_, scale_);
        // Looked up on each layout, so setDesignRect() on a placed parent also changes what its
        // own children's anchors measure from.
        if (const QWidget* grand = parent_->parentWidget())
            if (const LayoutHost* host = hostOf(grand))
                if (const Item* own = host->find(parent_))
                    return scaled(own->design.size(), scale_);
        return scaled(fallbackSize_.value_or(parent_->size()), scale_);
    }

    QWidget* parent_;
    std::vector<Item> items_;
    std::optional<QSize> designSize_, fallbackSize_;
    QMargins margins_;
    double scale_ = 1.0;
};

LayoutHost* hostOf(const QWidget* parent) {
    return parent->findChild<LayoutHost*>(QStringLiteral("DesignLayoutHost"),
                                          Qt::FindDirectChildrenOnly);
}

LayoutHost& ensureHost(QWidget* parent) {
    if (LayoutHost* host = hostOf(parent))
        return *host;
    return *new LayoutHost(parent); // owned by parent
}

// Set while a tree is being laid out: resizes it causes inside the tree are handled by the walk.
bool walking = false;

// The host runs before the descent because it sets the sizes the children's hosts read. Child
// windows are skipped, as they take no part in their parent's area.
void relayoutTree(QWidget* w) {
    if (LayoutHost* host = hostOf(w))
        host->layout();
    for (QObject* child : w->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow())
            relayoutTree(widget);
    }
}

// Returns false throughout, so the watched widget still gets its event. Showing or hiding an
// unaligned control is ignored, as it takes no room from the others.
bool LayoutHost::eventFilter(QObject* watched, QEvent* event) {
    if (walking)
        return false;
    const QEvent::Type type = event->type();
    const bool ownResize = watched == parent_ && type == QEvent::Resize;
    const bool alignedShownOrHidden =
        watched != parent_ && (type == QEvent::ShowToParent || type == QEvent::HideToParent) &&
        [&] {
            const Item* item = find(static_cast<QWidget*>(watched));
            return item && item->align != Align::None;
        }();
    if (ownResize || alignedShownOrHidden)
        relayout(parent_);
    return false;
}

} // namespace

void place(QWidget* control, const QRect& designRect, Align align, int anchors) {
    QWidget* parent = control ? control->parentWidget() : nullptr;
    if (!parent)
        throw Error(
            QCoreApplication::translate("Layout", "Control %1 has no parent to be placed in")
                .arg(control ? control->objectName() : QStringLiteral("(null)")));
    ensureHost(parent).add(control, designRect, align, anchors);
    relayout(parent);
}

void setDesignClientSize(QWidget* parent, const QSize& size) {
    // Creates the host when needed, so the size can be given before any control is placed.
    ensureHost(parent).setDesignSize(size);
    relayout(parent);
}

void setDesignMargins(QWidget* parent, const QMargins& margins) {
    ensureHost(parent).setMargins(margins);
    relayout(parent);
}

void scaleDesign(QWidget* top, double factor) {
    QList<QWidget*> tree = top->findChildren<QWidget*>();
    tree.prepend(top);

    // Fonts are read before any is changed: a child's inherited size must not be scaled twice.
    std::vector<std::pair<QWidget*, QFont>> fonts;
    for (QWidget* w : tree) {
        // Widgets without a font of their own follow their parent's; top is included because they
        // may inherit from it.
        if (w != top && !w->testAttribute(Qt::WA_SetFont))
            continue;
        QFont font = w->font();
        // A QFont carries either a pixel or a point size, the other being -1. Pixel sizes must
        // stay above zero.
        if (font.pixelSize() > 0)
            font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
        else if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * factor);
        fonts.emplace_back(w, font);
    }
    for (auto& [w, font] : fonts)
        w->setFont(font);

    for (QWidget* w : tree)
        if (LayoutHost* host = hostOf(w))
            host->scaleBy(factor);

    const QWidget* parent = top->parentWidget();
    // A placed top gets its size from its parent's host, whose scale is not touched here, so
    // resizing it would be undone by the next layout.
    const LayoutHost* parentHost = parent && !top->isWindow() ? hostOf(parent) : nullptr;
    if (!parentHost || !parentHost->find(top))
        top->resize(scaled(top->size(), factor));
    // Needed besides the resize: a placed top was not resized, and a hidden widget gets its resize
    // event only when shown.
    relayout(top);
}

QRect designRect(const QWidget* control) {
    const QWidget* parent = control ? control->parentWidget() : nullptr;
    const LayoutHost* host = parent ? hostOf(parent) : nullptr;
    const Item* item = host ? host->find(control) : nullptr;
    return item ? item->design : QRect();
}

void setDesignRect(QWidget* control, const QRect& rect) {
    QWidget* parent = control ? control->parentWidget() : nullptr;
    LayoutHost* host = parent ? hostOf(parent) : nullptr;
    Item* item = host ? host->find(control) : nullptr;
    if (!item)
        throw Error(QCoreApplication::translate("Layout", "Control %1 was never placed")
                        .arg(control ? control->objectName() : QStringLiteral("(null)")));
    item->design = rect;
    relayout(parent);
}

double designScale(const QWidget* parent) {
    const LayoutHost* host = parent ? hostOf(parent) : nullptr;
    return host ? host->scale() : 1.0;
}

void relayout(QWidget* parent) {
    // A nested call, say from a control's resize handler, must leave the flag set for the outer
    // walk.
    if (walking)
        return relayoutTree(parent);
    walking = true;
    relayoutTree(parent);
    walking = false;
}

} // namespace platform
