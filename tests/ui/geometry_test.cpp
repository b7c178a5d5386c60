// The probe window's geometry by rules, on every page, in both languages, at the size the host
// gives and at the window's minimum size: every control inside its parent's client area, no two
// controls of a group overlapping, no caption wider than its room.
#include "support/WindowFixture.h"

#include "platform/ui/HotSpeedButton.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegion>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <string>
#include <vector>

namespace {

std::string describe(const QWidget* w) {
    const QRect r = w->geometry();
    return w->objectName().toStdString() + " (" + std::to_string(r.x()) + "," +
           std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height()) + ")";
}

// The controls of the design: named ones, not the pieces Qt builds inside them.
bool designControl(const QWidget* w) {
    const QString name = w->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !w->isWindow();
}

QStyleOptionGroupBox groupOption(const QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return option;
}

QRect groupRect(const QGroupBox* box, QStyle::SubControl sub) {
    const QStyleOptionGroupBox option = groupOption(box);
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, sub, box);
}

// Inside a group: within its frame line. Anywhere else: within the parent.
QRect clientArea(const QWidget* parent) {
    if (const auto* box = qobject_cast<const QGroupBox*>(parent))
        return groupRect(box, QStyle::SC_GroupBoxFrame).adjusted(1, 1, -1, -1);
    return parent->rect();
}

// Text a control shows and the width it needs for it.
int neededWidth(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text().isEmpty() ? 0 : label->sizeHint().width();
    // A push button's size hint holds the style's least button width besides the caption.
    if (const auto* button = qobject_cast<const QPushButton*>(w))
        return button->text().isEmpty()
                   ? 0
                   : button->fontMetrics().horizontalAdvance(
                         QString(button->text()).remove(QLatin1Char('&'))) +
                         (button->icon().isNull() ? 0 : button->iconSize().width() + 4) + 8;
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text().isEmpty() ? 0 : button->sizeHint().width();
    return 0;
}

// A bevel: a plain frame drawn around other controls on purpose.
bool bevel(const QWidget* w) {
    return w->metaObject() == &QFrame::staticMetaObject;
}

std::vector<std::string> faultsOf(QWidget* page) {
    std::vector<std::string> faults;
    const QWidget* window = page->window();
    QList<QWidget*> controls = page->findChildren<QWidget*>();
    controls.prepend(page);
    for (QWidget* w : controls) {
        if (!designControl(w) || !w->isVisibleTo(window) || w == page)
            continue;
        const QWidget* parent = w->parentWidget();
        if (!clientArea(parent).contains(w->geometry()))
            faults.push_back(describe(w) + " lies outside the client area of " + describe(parent));
        if (const auto* box = qobject_cast<const QGroupBox*>(parent))
            if (w->geometry().intersects(groupRect(box, QStyle::SC_GroupBoxLabel)))
                faults.push_back(describe(w) + " covers the caption of " + describe(parent));
        if (neededWidth(w) > w->width())
            faults.push_back(describe(w) + " needs " + std::to_string(neededWidth(w)) +
                             " pixels for its caption");
        if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            const QFontMetrics metrics(box->font());
            const int caption = metrics.horizontalAdvance(box->title());
            if (groupRect(box, QStyle::SC_GroupBoxLabel).width() < caption)
                faults.push_back(describe(w) + " has no room for its caption");
            // The caption sits on the frame line, as the design's 14 pixels above the client
            // area assume.
            const QRect frame = groupRect(box, QStyle::SC_GroupBoxFrame);
            const QRect label = groupRect(box, QStyle::SC_GroupBoxLabel);
            if (!box->title().isEmpty() && qAbs(label.center().y() - frame.top()) > 1)
                faults.push_back(describe(w) + " has its caption off its frame line");
            if (frame.top() + 1 > 14)
                faults.push_back(describe(w) + " has its frame line below its client area's top");
            // Siblings inside one group.
            QList<QWidget*> inside;
            for (QObject* child : box->children()) {
                auto* c = qobject_cast<QWidget*>(child);
                if (c && designControl(c) && c->isVisibleTo(window))
                    inside << c;
            }
            for (int i = 0; i < inside.size(); ++i)
                for (int j = i + 1; j < inside.size(); ++j) {
                    const QRect a = inside[i]->geometry(), b = inside[j]->geometry();
                    if (!a.intersects(b))
                        continue;
                    if ((bevel(inside[i]) && a.contains(b)) || (bevel(inside[j]) && b.contains(a)))
                        continue;
                    faults.push_back(describe(inside[i]) + " overlaps " + describe(inside[j]));
                }
        }
    }
    return faults;
}

std::string joined(const std::vector<std::string>& faults) {
    std::string all;
    for (const std::string& f : faults)
        all += "\n  " + f;
    return all;
}

class Geometry : public WindowFixture {
  protected:
    // Every page, the entry page and the report page with its viewer included.
    void expectAllPagesClear(TFormVindra* w, const std::string& where) {
        for (QWidget* page :
             {w->TabSheetEinstellungen, w->TabSheetProbe, w->TabSheetReport, w->TabSheet1}) {
            w->PageControl->setCurrentWidget(page);
            for (bool viewer : {false, true}) {
                if (page != w->TabSheetReport && viewer)
                    continue;
                w->CheckBoxReportFileAnzeigen->setChecked(viewer);
                w->CheckBoxReportFileAnzeigenClick(nullptr);
                SCOPED_TRACE(where + ", " + page->objectName().toStdString() +
                             (viewer ? " with the viewer" : ""));
                const std::vector<std::string> faults = faultsOf(page);
                EXPECT_TRUE(faults.empty()) << joined(faults);
                EXPECT_TRUE(w->PageControl->rect().contains(page->geometry()));
            }
        }
        // The template's own controls on the window.
        for (QWidget* c :
             {static_cast<QWidget*>(w->StaticTextTitle), static_cast<QWidget*>(w->PageControl),
              static_cast<QWidget*>(w->HotSpeedButtonOK),
              static_cast<QWidget*>(w->HotSpeedButtonUndo),
              static_cast<QWidget*>(w->HotSpeedButtonInfo),
              static_cast<QWidget*>(w->HotSpeedButtonRegistry)})
            EXPECT_TRUE(w->rect().contains(c->geometry())) << where << ": " << describe(c);
        EXPECT_FALSE(
            w->HotSpeedButtonUndo->geometry().intersects(w->HotSpeedButtonInfo->geometry()))
            << where;
    }
};

TEST_F(Geometry, EveryPageInBothLanguagesAtTheHostsSizeAndTheMinimum) {
    for (const qint32 language : {0, 1}) {
        TFormVindra* w = create(language);
        ASSERT_TRUE(w);
        const std::string lang = language == 1 ? "English" : "German";
        expectAllPagesClear(w, lang + " at the host's size");
        ASSERT_FALSE(w->minimumSize().isEmpty());
        w->resize(w->minimumSize());
        EXPECT_EQ(w->size(), w->minimumSize());
        expectAllPagesClear(w, lang + " at the minimum size");
        // Below the minimum the window does not go.
        w->resize(100, 100);
        EXPECT_EQ(w->size(), w->minimumSize());
        ModuleFree();
    }
}

// The tab bar shows the three tabs and nothing of the entry page's hidden one, also while the
// entry page is shown.
TEST_F(Geometry, TheHiddenTabShowsNothing) {
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    QTabBar* bar = w->PageControl->tabBar();
    const int hidden = w->PageControl->indexOf(w->TabSheet1);
    for (QWidget* page : {w->TabSheetEinstellungen, w->TabSheet1}) {
        w->PageControl->setCurrentWidget(page);
        EXPECT_TRUE(bar->tabRect(hidden).isEmpty()) << page->objectName().toStdString();
        for (int i = 0; i < bar->count(); ++i)
            if (i != hidden) {
                EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << i;
            }
    }
    // With the entry page shown, its caption leaves no trace on the bar.
    const auto drawnWith = [&](const QString& caption) {
        w->PageControl->setTabText(hidden, caption);
        return bar->grab().toImage();
    };
    EXPECT_TRUE(drawnWith(QString()) == drawnWith(QStringLiteral("New Entry")));
}

// Dragging the splitter down as far as it goes leaves the report view the room of its save
// button, also when the window is made small afterwards.
TEST_F(Geometry, SplitterKeepsTheReportsSaveButton) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    w->PageControl->setCurrentWidget(w->TabSheetReport);
    w->CheckBoxReportFileAnzeigen->click();
    const auto send = [w](QEvent::Type type, int y, Qt::MouseButtons buttons) {
        const QPointF local(10, 1 + y);
        QMouseEvent event(type, local, w->Splitter1->mapToGlobal(local), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w->Splitter1, &event);
    };
    const auto saveButtonShown = [w] {
        const QRect button(w->SpeedButtonSaveReport->mapTo(w->GroupBoxReport, QPoint(0, 0)),
                           w->SpeedButtonSaveReport->size());
        return clientArea(w->GroupBoxReport).contains(button) &&
               w->Panel3->rect().contains(w->SpeedButtonSaveReport->geometry());
    };
    w->resize(w->width(), w->height() + 200);
    send(QEvent::MouseButtonPress, 0, Qt::LeftButton);
    send(QEvent::MouseMove, 10000, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 10000, Qt::NoButton);
    EXPECT_TRUE(saveButtonShown()) << describe(w->GroupBoxReport);
    w->resize(w->minimumSize());
    EXPECT_TRUE(saveButtonShown()) << describe(w->GroupBoxReport);
    EXPECT_GE(w->GroupBox1->height(), 30);
}

} // namespace
