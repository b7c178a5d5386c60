// The result list scrolls as each row is added also while its page is not in front: the
// scrolls wait until the list is shown, and then bring the newest rows into view.
#include "support/NetHarness.h"
#include "support/WindowFixture.h"

#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>

namespace {

class ResultScrollTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        VINDRA_REQUIRE_NET_HARNESS();
        nettest::setHosts(nettest::defaultHosts());
        writeFile(QStringLiteral("PROBE.ini"),
                  "[GLOBAL]\r\nTimeOut=200\r\n[RANGES]\r\n127.0.0.20=127.0.0.49#1~\r\n");
    }

    // Where a sweep with the result list in view leaves its scroll bar.
    std::pair<int, int> inView() {
        TFormVindra* w = create();
        w->PageControl->setCurrentWidget(w->TabSheetProbe);
        w->PingButton->click();
        QScrollBar* bar = w->ListView->verticalScrollBar();
        const std::pair<int, int> position{bar->value(), bar->maximum()};
        ModuleFree();
        return position;
    }
};

} // namespace

TEST_F(ResultScrollTest, HiddenListShowsTheNewestRowsWhenBroughtToTheFront) {
    const auto [value, maximum] = inView();
    ASSERT_GT(maximum, 0);
    ASSERT_EQ(value, maximum);

    TFormVindra* w = create();
    ASSERT_NE(w->PageControl->currentWidget(), w->TabSheetProbe);
    w->PingButton->click();
    ASSERT_EQ(resultRows(w), 30);
    w->PageControl->setCurrentWidget(w->TabSheetProbe);
    QScrollBar* bar = w->ListView->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), maximum);
    EXPECT_EQ(bar->value(), maximum);
}

TEST_F(ResultScrollTest, ListBroughtToTheFrontDuringTheSweepShowsTheNewestRows) {
    TFormVindra* w = create();
    QScrollBar* bar = w->ListView->verticalScrollBar();
    int shownValue = -1, shownMaximum = -1, rowsThen = 0;
    QObject::connect(w->StatusBarProbe, &QStatusBar::messageChanged, w->StatusBarProbe,
                     [&](const QString& text) {
                         if (!text.startsWith(QLatin1String("127.0.0.45 ")))
                             return;
                         w->PageControl->setCurrentWidget(w->TabSheetProbe);
                         rowsThen = resultRows(w);
                         shownValue = bar->value();
                         shownMaximum = bar->maximum();
                     });
    w->PingButton->click();
    EXPECT_EQ(rowsThen, 25);
    EXPECT_GT(shownMaximum, 0);
    EXPECT_EQ(shownValue, shownMaximum);
    EXPECT_EQ(bar->value(), bar->maximum());
}
