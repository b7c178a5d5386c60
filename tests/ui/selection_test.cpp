// The selected row of the range list, on pixels of the rendered view: it stands out from its
// neighbours and its text stays readable, with the focus in the list and without it.
#include "support/WindowFixture.h"

#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <cmath>

namespace {

double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// WCAG's contrast ratio, 1 (none) to 21 (black on white).
double contrast(QRgb a, QRgb b) {
    const double x = luminance(a), y = luminance(b);
    return (qMax(x, y) + 0.05) / (qMin(x, y) + 0.05);
}

struct RowPixels {
    QRgb background = 0; // the colour most pixels of the row have
    double text = 1;     // the highest contrast of a pixel of the row against that colour
};

RowPixels rowPixels(const QImage& image, const QRect& row) {
    QHash<QRgb, int> counts;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            ++counts[image.pixel(x, y)];
    RowPixels p;
    int most = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            p.background = it.key();
        }
    for (auto it = counts.begin(); it != counts.end(); ++it)
        p.text = qMax(p.text, contrast(it.key(), p.background));
    return p;
}

// Renders the view with row `selected` selected, once with the focus in it and once with another
// window active, and checks that row against its neighbours (one above, one below).
void expectReadableSelection(QWidget* window, QTreeView* list, int selected) {
    list->selectionModel()->setCurrentIndex(list->model()->index(selected, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
    QWidget other;
    for (const bool focus : {true, false}) {
        SCOPED_TRACE(focus ? "focus in the list" : "another window active");
        QWidget* active = focus ? window : &other;
        active->show();
        active->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(active));
        if (focus)
            list->setFocus();
        const QImage image = list->viewport()->grab().toImage();
        // The rows' cells after the first column (which holds a check box or a lamp).
        const auto rect = [&](int row) {
            const QRect r = list->visualRect(list->model()->index(row, 0));
            const int left = list->header()->sectionPosition(1);
            return QRect(left, r.top(), image.width() - left, r.height()).intersected(image.rect());
        };
        const RowPixels shown = rowPixels(image, rect(selected));
        const RowPixels before = rowPixels(image, rect(selected - 1));
        const RowPixels after = rowPixels(image, rect(selected + 1));
        EXPECT_EQ(before.background, after.background);
        // Stands out: its background differs from its neighbours' as a selection does.
        EXPECT_GE(contrast(shown.background, before.background), 1.3)
            << QColor(shown.background).name().toStdString() << " beside "
            << QColor(before.background).name().toStdString();
        // Readable: text at least as distinct from its background as WCAG asks of body text.
        EXPECT_GE(shown.text, 4.5) << QColor(shown.background).name().toStdString();
        EXPECT_GE(before.text, 4.5);
    }
}

class Selection : public ScriptedSweepFixture {};

} // namespace

TEST_F(Selection, RangeListSelectedRowStandsOutAndStaysReadable) {
    writeSettings("", {{"10.0.0.1", "10.0.0.20", "Lab", true},
                       {"10.0.1.1", "10.0.1.20", "Office", true},
                       {"10.0.2.1", "10.0.2.20", "Store", false}});
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    expectReadableSelection(w, w->ListViewRanges, 1);
}

TEST_F(Selection, ResultListSelectedRowStandsOutAndStaysReadable) {
    // Every row with text in each column.
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        backend->echoes[QString::fromLatin1(address)] = {1, 12, 1};
        backend->reverse[QString::fromLatin1(address)] = {0, QStringLiteral("host.test"), 0};
    }
    writeFile(QStringLiteral("PROBE.ini"),
              "[GLOBAL]\r\nTimeOut=30\r\n[RANGES]\r\n10.0.0.1=10.0.0.3#1~lab\r\n");
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    w->PingButton->click();
    ASSERT_EQ(resultRows(w), 3);
    w->PageControl->setCurrentWidget(w->TabSheetProbe);
    expectReadableSelection(w, w->ListView, 1);
}
