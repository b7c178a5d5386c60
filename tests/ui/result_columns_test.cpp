// The result list's columns show their texts whole: the date column fits the widest date of the
// current format from the first show on (a 12-hour clock's "PM", the long dates of ja_JP), again
// when the format changes, and a column the user has dragged keeps its width.
#include "support/WindowFixture.h"

#include "platform/locale/DateTimeText.h"
#include "probing/core/ResultModel.h"
#include "support/EnvVar.h"

#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

namespace {

class ResultColumns : public ScriptedSweepFixture {
  protected:
    void SetUp() override {
        ScriptedSweepFixture::SetUp();
        platform::setDateTimeFormat(std::nullopt); // the locale's own
        backend->echoes[QStringLiteral("10.0.0.9")] = {1, 40, 1};
        writeFile(QStringLiteral("PROBE.ini"),
                  "[GLOBAL]\r\nTimeOut=30\r\n[RANGES]\r\n10.0.0.8=10.0.0.9#1~lab\r\n");
    }

    // Of every date of the clock's year at hh:58:58, the one whose text is the widest in the
    // list's font.
    static QDateTime widestDate(const QTreeView* list) {
        QDateTime widest;
        int most = -1;
        const QDate first(2025, 1, 1);
        for (QDate d = first; d.year() == first.year(); d = d.addDays(1))
            for (int hour = 0; hour < 24; ++hour) {
                const QDateTime at(d, QTime(hour, 58, 58));
                const int width =
                    list->fontMetrics().horizontalAdvance(platform::dateTimeToText(at));
                if (width > most) {
                    most = width;
                    widest = at;
                }
            }
        return widest;
    }

    // Whether the delegate has all it asks for each column's rows and caption.
    static void expectWhole(const QTreeView* list, int column) {
        const int need = static_cast<const QAbstractItemView*>(list)->sizeHintForColumn(column);
        EXPECT_GT(need, 0);
        EXPECT_LE(need, list->columnWidth(column))
            << "column " << column << " cuts \""
            << list->model()
                   ->index(list->model()->rowCount() - 1, column)
                   .data()
                   .toString()
                   .toStdString()
            << "\"";
        EXPECT_LE(list->header()->sectionSizeHint(column), list->columnWidth(column))
            << "column " << column << " cuts its caption";
    }

    // A drag of the divider at the right of `column` by `dx` pixels.
    static void dragDivider(QTreeView* list, int column, int dx) {
        QHeaderView* header = list->header();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseMove(header->viewport(), QPoint(x + dx / 2, y));
        QTest::mouseMove(header->viewport(), QPoint(x + dx, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(x + dx, y));
    }
};

// Shown empty, the list is already wide enough for the widest date that a sweep then adds.
TEST_F(ResultColumns, DatesShowWholeInEveryLocale) {
    for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(locale);
        const EnvVar all("LC_ALL", locale);
        TFormVindra* w = create(1);
        ASSERT_TRUE(w);
        QTreeView* list = w->ListView;
        w->PageControl->setCurrentWidget(w->TabSheetProbe);
        ASSERT_TRUE(list->isVisible());
        const QDateTime widest = widestDate(list);
        if (QByteArray(locale) == "en_US.UTF-8") { // a 12-hour clock
            EXPECT_TRUE(platform::dateTimeToText(widest).contains(QRegularExpression(" [AP]M$")));
        }
        platform::setClock([widest] { return widest; });
        w->PingButton->click();
        ASSERT_EQ(resultRows(w), 2);
        ASSERT_EQ(resultText(w, 1, ResultModel::LastAnswerColumn),
                  platform::dateTimeToText(widest));
        for (int column = 0; column < ResultModel::ColumnCount; ++column)
            expectWhole(list, column);
        delete w;
    }
}

// A longer format fits at the next show; a column the user dragged narrower stays so through a
// language switch and a show, while the others fit their new captions.
TEST_F(ResultColumns, TheFormatsChangeFitsAndTheUsersWidthStays) {
    const EnvVar all("LC_ALL", "de_DE.UTF-8");
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    QTreeView* list = w->ListView;
    w->PageControl->setCurrentWidget(w->TabSheetProbe);
    const int before = list->columnWidth(ResultModel::LastAnswerColumn);
    platform::setDateTimeFormat(platform::DateTimeFormat{"%A, %d. %B %Y", "%H:%M:%S"});
    list->hide();
    list->show();
    const QDateTime widest = widestDate(list);
    platform::setClock([widest] { return widest; });
    w->PingButton->click();
    ASSERT_EQ(resultRows(w), 2);
    const int fitted = list->columnWidth(ResultModel::LastAnswerColumn);
    EXPECT_GT(fitted, before);
    expectWhole(list, ResultModel::LastAnswerColumn);

    dragDivider(list, ResultModel::LastAnswerColumn, -60);
    const int dragged = list->columnWidth(ResultModel::LastAnswerColumn);
    ASSERT_LT(dragged, fitted);
    w->Sprache(0);
    list->hide();
    list->show();
    EXPECT_EQ(list->columnWidth(ResultModel::LastAnswerColumn), dragged);
    EXPECT_EQ(list->model()->headerData(ResultModel::ResponseColumn, Qt::Horizontal).toString(),
              "Antwortzeit (ms)");
    expectWhole(list, ResultModel::ResponseColumn);
}

} // namespace
