// The result list in the window: header clicks sort the view, a new sweep shows the probing
// order again, Ctrl+C copies the selected rows and the context menu exports them all.
#include "support/WindowFixture.h"

#include "platform/locale/DateTimeText.h"
#include "platform/process/Process.h"
#include "platform/ui/HotSpeedButton.h"
#include "probing/core/ResultModel.h"
#include "probing/core/ResultsFile.h"
#include "support/EnvVar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using Kind = platform::ScriptedDialogs::Kind;

namespace {

class ResultList : public ScriptedSweepFixture {
  protected:
    void SetUp() override {
        ScriptedSweepFixture::SetUp();
        // .9 and .10 answer (in 40 and 3 ms), .8 is silent with a name, .11 silent.
        backend->echoes[QStringLiteral("10.0.0.9")] = {1, 40, 1};
        backend->echoes[QStringLiteral("10.0.0.10")] = {1, 3, 1};
        backend->reverse[QStringLiteral("10.0.0.8")] = {0, QStringLiteral("eight.test"), 0};
        writeFile(QStringLiteral("PROBE.ini"),
                  "[GLOBAL]\r\nTimeOut=30\r\n[RANGES]\r\n10.0.0.8=10.0.0.11#1~lab\r\n");
        writeFile(QStringLiteral("ZelProbeReport.txt"),
                  "[REPORT]\r\n10.0.0.8=01.01.2025 08:00:00\r\n");
    }

    static QStringList column(TFormVindra* w, int c) {
        QStringList out;
        for (int r = 0; r < resultRows(w); ++r)
            out << resultText(w, r, c);
        return out;
    }

    static void clickHeader(TFormVindra* w, int section) {
        QHeaderView* header = w->ListView->header();
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
};

} // namespace

TEST_F(ResultList, HeaderClicksSortTheViewAndANewSweepClearsTheSort) {
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    w->PingButton->click();
    const QStringList probing{"10.0.0.8", "10.0.0.9", "10.0.0.10", "10.0.0.11"};
    ASSERT_EQ(column(w, 0), probing);
    const QByteArray history = readFile(QStringLiteral("ZelProbeReport.txt"));

    clickHeader(w, 1); // response: 3 ms, 40 ms, then the silent ones in probing order
    EXPECT_EQ(column(w, 0), (QStringList{"10.0.0.10", "10.0.0.9", "10.0.0.8", "10.0.0.11"}));
    clickHeader(w, 1);
    EXPECT_EQ(column(w, 0), (QStringList{"10.0.0.11", "10.0.0.8", "10.0.0.9", "10.0.0.10"}));
    clickHeader(w, 0); // a new column starts ascending: .10 after .9 as numbers
    EXPECT_EQ(column(w, 0), probing);
    EXPECT_EQ(w->ListView->header()->sortIndicatorSection(), 0);
    clickHeader(w, 0);
    EXPECT_EQ(column(w, 0), (QStringList{"10.0.0.11", "10.0.0.10", "10.0.0.9", "10.0.0.8"}));
    // Sorting the view leaves the history file alone.
    EXPECT_EQ(readFile(QStringLiteral("ZelProbeReport.txt")), history);

    // The next sweep shows its rows in probing order, with no sort indicator.
    w->PingButton->click();
    EXPECT_EQ(column(w, 0), probing);
    EXPECT_EQ(w->ListView->header()->sortIndicatorSection(), -1);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ResultList, CopyTakesTheSelectedRowsInTheOrderShown) {
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    w->PingButton->click();
    clickHeader(w, 0);
    clickHeader(w, 0); // .11, .10, .9, .8
    QItemSelectionModel* selection = w->ListView->selectionModel();
    const auto row = [&](int r) { return w->ListView->model()->index(r, 0); };
    selection->select(row(1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(row(3), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->ListView->setFocus();
    QTest::keyClick(w->ListView, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << QApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(lines[0].startsWith("10.0.0.10\tanswered\t3\t\t")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("10.0.0.8\tsilent\t\teight.test\t\t2025-01-01T08:00:00"))
        << lines[1].toStdString();
}

TEST_F(ResultList, ContextMenuKeepsItsItemAndExportsEveryRowAsCsv) {
    for (const qint32 language : {1, 0}) {
        SCOPED_TRACE(language);
        TFormVindra* w = create(language);
        ASSERT_TRUE(w);
        w->PingButton->click();
        QStringList items;
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    if (!a->isSeparator())
                        items << a->text();
                menu->close();
            }
        });
        Q_EMIT w->ListView->customContextMenuRequested(QPoint(10, 10));
        QTest::qWait(20);
        EXPECT_EQ(items,
                  language == 1
                      ? (QStringList{"&Copy", QString::fromUtf8("&Export…"), "Change Window"})
                      : (QStringList{"&Kopieren", QString::fromUtf8("&Exportieren…"),
                                     "Fenster wechseln"}));

        const QString file = path(QStringLiteral("export.csv"));
        dialogs->fileAnswers.push_back(file);
        w->ListView->findChild<QAction*>(QStringLiteral("ResultExport"))->trigger();
        const QByteArray csv = readFile(QStringLiteral("export.csv"));
        const QList<QByteArray> lines = csv.split('\n');
        ASSERT_EQ(lines.size(), 6) << csv.toStdString(); // header, four rows, the last line break
        EXPECT_EQ(lines[0],
                  "address,status,response_ms,name,answer_time,last_answer_before,seen_by,mac,"
                  "vendor\r");
        EXPECT_TRUE(lines[1].startsWith("10.0.0.8,silent,,eight.test,,2025-01-01T08:00:00"));
        EXPECT_TRUE(lines[2].startsWith("10.0.0.9,answered,40,,2025-03-07T14:05:09"));
        ModuleFree();
    }
}

// With --results the file is replaced at the end of each sweep: in loop mode it holds the round
// before while a round runs, and the last round at the end.
TEST_F(ResultList, ResultsFileHoldsTheLastRoundInLoopMode) {
    const QString file = path(QStringLiteral("rounds.jsonl"));
    platform::setArguments(QStringList{"vindra-host", "/AUTO", "--results", file});
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    w->CheckBoxEndlosschleife->setChecked(true);
    QStringList texts;
    int rounds = 0;
    std::vector<std::vector<ResultRecord>> seenInRoundTwo;
    const std::function<void(const QString&)> each = [&](const QString& text) {
        if (text == QLatin1String("All Ranges ready !") && ++rounds == 2)
            w->CheckBoxEndlosschleife->setChecked(false);
        if (rounds == 1 && text.startsWith(QLatin1String("10.0.0.8 (1/4)"))) {
            seenInRoundTwo.push_back(ReadResultsFile(file));
            backend->echoes.erase(QStringLiteral("10.0.0.9")); // silent from now on
        }
    };
    recordStatus(w, &texts, &each);
    w->PingButton->click();
    platform::setArguments(std::nullopt);
    EXPECT_EQ(rounds, 2);
    ASSERT_EQ(seenInRoundTwo.size(), 1u);
    ASSERT_EQ(seenInRoundTwo[0].size(), 4u);
    EXPECT_EQ(seenInRoundTwo[0][1].status, ProbeStatus::Answered); // 10.0.0.9 in round one
    const std::vector<ResultRecord> last = ReadResultsFile(file);
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(last[1].address, "10.0.0.9");
    EXPECT_EQ(last[1].status, ProbeStatus::Silent);
    // Its last answer before this round is the one round one stored.
    EXPECT_EQ(last[1].lastAnswerBefore, seenInRoundTwo[0][1].answerTime);
    EXPECT_EQ(last[2].status, ProbeStatus::Answered);
    EXPECT_TRUE(dialogs->shown.empty());
}

// Under a locale whose time has no seconds (nb_NO: "kl. 09.41 +0100"), the list and the history
// show what the locale writes, while the results file gets the answer to the second: the row
// keeps its answer as an instant. An address listed twice takes its answer before the second
// row from the first row's instant too, not from the text the first row wrote.
TEST_F(ResultList, ResultsFileKeepsTheSecondsOfAnAnswerUnderALocaleWithoutThem) {
    const EnvVar lcAll("LC_ALL", "nb_NO.UTF-8");
    platform::setDateTimeFormat(std::nullopt);
    const QDateTime replied(QDate(2025, 3, 7), QTime(9, 41, 7));
    platform::setClock([replied] { return replied; });
    writeFile(QStringLiteral("PROBE.ini"),
              "[GLOBAL]\r\nTimeOut=30\r\n[RANGES]\r\n"
              "10.0.0.8=10.0.0.11#1~lab\r\n10.0.0.9=10.0.0.9#1~again\r\n");
    writeFile(QStringLiteral("ZelProbeReport.txt"), "[REPORT]\r\n");
    const QString file = path(QStringLiteral("rows.jsonl"));
    platform::setArguments(QStringList{"vindra-host", "--results", file});
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    w->PingButton->click();
    platform::setArguments(std::nullopt);
    const QString shown = platform::dateTimeToText(replied);
    ASSERT_FALSE(shown.contains(QLatin1String("09.41.07"))) << shown.toStdString();
    ASSERT_EQ(resultRows(w), 5);
    EXPECT_EQ(resultText(w, 1, ResultModel::LastAnswerColumn), shown);
    EXPECT_TRUE(readFile(QStringLiteral("ZelProbeReport.txt"))
                    .contains(("10.0.0.9=" + shown + "\r\n").toUtf8()));

    const std::vector<ResultRecord> rows = ReadResultsFile(file);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].address, "10.0.0.9");
    EXPECT_EQ(rows[1].answerTime, replied);
    EXPECT_FALSE(rows[1].lastAnswerBefore.isValid());
    EXPECT_EQ(rows[4].address, "10.0.0.9");
    EXPECT_EQ(rows[4].answerTime, replied);
    EXPECT_EQ(rows[4].lastAnswerBefore, replied);
    EXPECT_TRUE(dialogs->shown.empty());
}
