// The selected row of the range list, on pixels of the rendered view: it stands out from its
// neighbours and its text stays readable, with the focus in the list and without it.
#include "support/WindowFixture.h"

#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QTest>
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

class Selection : public WindowFixture {};

} // namespace

TEST_F(Selection, RangeListSelectedRowStandsOutAndStaysReadable) {
    writeSettings("", {{"10.0.0.1", "10.0.0.20", "Lab", true},
                       {"10.0.1.1", "10.0.1.20", "Office", true},
                       {"10.0.2.1", "10.0.2.20", "Store", false}});
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    QTreeWidget* list = w->ListViewRanges;
    list->setCurrentItem(list->topLevelItem(1));
    QWidget other;
    for (const bool focus : {true, false}) {
        SCOPED_TRACE(focus ? "focus in the list" : "another window active");
        QWidget* active = focus ? static_cast<QWidget*>(w) : &other;
        active->show();
        active->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(active));
        if (focus)
            list->setFocus();
        const QImage image = list->viewport()->grab().toImage();
        // The rows' text columns, without the check box's column.
        const auto rect = [&](int row) {
            const QRect r = list->visualItemRect(list->topLevelItem(row));
            const int left = list->header()->sectionPosition(1);
            return QRect(left, r.top(), qMin(r.right(), image.width() - 1) - left + 1, r.height())
                .intersected(image.rect());
        };
        const RowPixels selected = rowPixels(image, rect(1));
        const RowPixels before = rowPixels(image, rect(0));
        const RowPixels after = rowPixels(image, rect(2));
        EXPECT_EQ(before.background, after.background);
        // Stands out: its background differs from its neighbours' as a selection does.
        EXPECT_GE(contrast(selected.background, before.background), 1.3)
            << QColor(selected.background).name().toStdString() << " beside "
            << QColor(before.background).name().toStdString();
        // Readable: text at least as distinct from its background as WCAG asks of body text.
        EXPECT_GE(selected.text, 4.5) << QColor(selected.background).name().toStdString();
        EXPECT_GE(before.text, 4.5);
    }
}
