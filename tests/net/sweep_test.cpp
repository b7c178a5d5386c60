// The sweep through the probe window against real echoes and reverse look-ups, inside the harness.
#include "support/NetHarness.h"
#include "support/SilentNameServer.h"
#include "support/TestNameServer.h"
#include "support/WindowFixture.h"

#include "module/core/ModuleState.h"
#include "platform/ini/IniFile.h"
#include "platform/locale/DateTimeText.h"
#include "platform/messages/Messages.h"
#include "platform/net/ProbeBackend.h"
#include "platform/process/Process.h"
#include "platform/ui/HotSpeedButton.h"
#include "probing/Sweep.h"
#include "probing/core/SweepSummary.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <arpa/inet.h>
#include <ctime>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Kind = platform::ScriptedDialogs::Kind;

namespace {

// A bare file name: the tests read, write and remove it through the fixture's helpers, and it must
// match the history name the window uses.
const QString kHistory = QStringLiteral("ZelProbeReport.txt");
// What the clock and format pinned in SetUp give: 7 March 2025, 14:05:09 through "%d.%m.%Y" and
// "%H:%M:%S". The expected history bytes spell the same time out by hand, so all three change
// together.
const QString kNow = QStringLiteral("07.03.2025 14:05:09");
// Shown once a sweep has been through its last step, even if Cancel was clicked during that step.
// A sweep ended earlier by Cancel or by an error never gets to it.
const QString kDone = QStringLiteral("Alle Ranges wurden abgearbeitet !");

// Nothing is checked here, so a test can hand in an unreadable address such as "127.0.0" or a
// range whose end lies before its start.
RangeEntry range(const char* start, const char* end, bool ticked = true) {
    return {QString::fromLatin1(start), QString::fromLatin1(end), QString(), ticked};
}

QString working(const char* address, int n, int total) {
    return QStringLiteral("%1 (%2/%3) wird bearbeitet")
        .arg(QLatin1String(address))
        .arg(n)
        .arg(total);
}

using nettest::SilentNameServer;

// Processor time of the whole process, all threads together, so a wait that spins on a worker
// thread shows up as well as one on the main thread.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// One line of the result list as the user sees it. An empty rtt means that no echo came back; in
// the rows a test expects, "ms" stands for any whole number.
struct Row {
    QString address, rtt, name, lastAnswer;
    int lamp; // the status whose lamp the row shows, -1 for none of them
};

// What one sweep left: its status texts, its rows, the history file and the memo of names.
struct SweepSeen {
    QStringList statusTexts;
    std::vector<Row> rows;
    QByteArray history;
    QString names;
};

// Two sweeps of the same addresses gave the same: texts, rows, lamps and history bytes alike;
// response times may differ, whether there is one may not.
void expectSameSweep(const SweepSeen& actual, const SweepSeen& expected) {
    EXPECT_EQ(actual.statusTexts, expected.statusTexts);
    ASSERT_EQ(actual.rows.size(), expected.rows.size());
    for (size_t i = 0; i < expected.rows.size(); ++i) {
        SCOPED_TRACE(expected.rows[i].address.toStdString());
        EXPECT_EQ(actual.rows[i].address, expected.rows[i].address);
        EXPECT_EQ(actual.rows[i].rtt.isEmpty(), expected.rows[i].rtt.isEmpty());
        EXPECT_EQ(actual.rows[i].name, expected.rows[i].name);
        EXPECT_EQ(actual.rows[i].lastAnswer, expected.rows[i].lastAnswer);
        EXPECT_EQ(actual.rows[i].lamp, expected.rows[i].lamp);
    }
    EXPECT_EQ(actual.history, expected.history);
    EXPECT_EQ(actual.names, expected.names);
}

class SweepTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        VINDRA_REQUIRE_NET_HARNESS();
        nettest::setHosts(nettest::defaultHosts());
        useSweepClock();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        forgetSweepClock();
    }

    // The window with these ranges and a short echo time-out; every status text is recorded and
    // handed to onStatus.
    // window 0: the built-in probe-ahead window.
    // intervalUs -1: the built-in interval.
    TFormVindra* open(const std::vector<RangeEntry>& ranges, int timeout = 200, int window = 0,
                      int intervalUs = -1) {
        // An optional key is written only when the caller asks for a value, so leaving it out is
        // what lets the built-in one apply. For the window 0 means left out; for the interval 0 is
        // a value to write, so its mark is -1.
        QByteArray global = "TimeOut=" + QByteArray::number(timeout) + "\r\n";
        if (window > 0)
            global += "ProbeWindow=" + QByteArray::number(window) + "\r\n";
        if (intervalUs >= 0)
            global += "ProbeInterval=" + QByteArray::number(intervalUs) + "\r\n";
        writeSettings(global, ranges);
        TFormVindra* w = create();
        // Recording starts after create() has returned, so texts of a sweep that runs during
        // creation are missed; the auto-start test therefore reads StatusText(). Both members are
        // passed by address, which lets a test set onStatus after open(). Texts pile up over
        // several windows until the test clears them.
        if (w)
            recordStatus(w, &statusTexts, &onStatus);
        return w;
    }

    // Runs f once, soon after the status line first shows text.
    void whenStatus(const QString& text, int delayMs, std::function<void()> f) {
        // This takes the place of any earlier onStatus. The fired flag lives in the closure and
        // keeps a text that comes again, as in loop mode, from starting f twice.
        onStatus = [this, text, delayMs, f = std::move(f),
                    fired = false](const QString& shown) mutable {
            if (fired || shown != text)
                return;
            fired = true;
            // f runs from the event loop, not inside the status change; a test that must act
            // before the step goes on sets onStatus itself. The delay has to end before the sweep
            // does, or f would find the test's locals gone.
            QTimer::singleShot(delayMs, f);
        };
    }

    static std::vector<Row> rows(TFormVindra* w) {
        std::vector<Row> result;
        for (int i = 0; i < resultRows(w); ++i) {
            // QImage treats images of different formats as unequal, so both sides are brought to
            // ARGB32 before they are compared.
            const QImage shown = resultLamp(w, i).convertToFormat(QImage::Format_ARGB32);
            // Stays -1 if the picture is none of the three lamps. The search does not stop at a
            // match, so the lamp pictures must differ for the index to mean anything.
            int lamp = -1;
            for (int status = 0; status < 3; ++status)
                if (w->ImageList.image(status).toImage().convertToFormat(QImage::Format_ARGB32) ==
                    shown)
                    lamp = status;
            result.push_back({resultText(w, i, 0), resultText(w, i, 1), resultText(w, i, 2),
                              resultText(w, i, 3), lamp});
        }
        return result;
    }

    static void expectRows(TFormVindra* w, const std::vector<Row>& expected) {
        const std::vector<Row> actual = rows(w);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].address.toStdString());
            EXPECT_EQ(actual[i].address, expected[i].address);
            // "ms" is a wildcard for digits only: "0" and "12" pass, an empty text or "12 ms" does
            // not. Any other expected text, the empty one included, must match exactly.
            if (expected[i].rtt == QLatin1String("ms"))
                EXPECT_TRUE(
                    QRegularExpression(QStringLiteral("^\\d+$")).match(actual[i].rtt).hasMatch())
                    << actual[i].rtt.toStdString();
            else
                EXPECT_EQ(actual[i].rtt, expected[i].rtt);
            EXPECT_EQ(actual[i].name, expected[i].name);
            EXPECT_EQ(actual[i].lastAnswer, expected[i].lastAnswer);
            EXPECT_EQ(actual[i].lamp, expected[i].lamp);
        }
    }

    QStringList statusTexts;
    std::function<void(const QString&)> onStatus;
};

} // namespace

TEST_F(SweepTest, EachAddressGetsItsRowLampAndHistoryLine) {
    // Two ticked ranges with an unticked one between: N counts only the ticked ones.
    TFormVindra* w = open({range("127.0.0.2", "127.0.0.3"), range("127.0.0.4", "127.0.0.8", false),
                           range("127.0.0.9", "127.0.0.10")});
    ASSERT_TRUE(w);
    w->PingButton->click();
    // The total is 4, two addresses from each ticked range; the five of the unticked range are
    // neither counted nor probed.
    EXPECT_EQ(statusTexts,
              (QStringList{working("127.0.0.2", 1, 4), working("127.0.0.3", 2, 4),
                           working("127.0.0.9", 3, 4), working("127.0.0.10", 4, 4), kDone}));
    // The four rows show how the lamp is chosen: 2 for an address that answered, named or not, 1
    // for a silent one that has a name, 0 for a silent one without.
    expectRows(w, {{"127.0.0.2", "ms", nettest::kNamedHost, kNow, 2},
                   {"127.0.0.3", "ms", "", kNow, 2},
                   {"127.0.0.9", "", nettest::kSilentNamedHost, "", 1},
                   {"127.0.0.10", "", "", "", 0}});
    // A silent address with no stored answer still gets a line, with nothing after the equals
    // sign.
    EXPECT_EQ(readFile(kHistory), QByteArray("[REPORT]\r\n127.0.0.2=07.03.2025 14:05:09\r\n"
                                             "127.0.0.3=07.03.2025 14:05:09\r\n127.0.0.9=\r\n"
                                             "127.0.0.10=\r\n"));
    EXPECT_TRUE(w->PingButton->isEnabled());
    EXPECT_FALSE(w->CancelButton->isEnabled());
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(SweepTest, RowsBeingAddedScrollIntoView) {
    TFormVindra* w = open({range("127.0.0.20", "127.0.0.39")});
    ASSERT_TRUE(w);
    // The list's page has to be the current one, so that the list is laid out and its scroll bar
    // has a real range.
    w->PageControl->setCurrentWidget(w->TabSheetProbe);
    QScrollBar* bar = w->ListView->verticalScrollBar();
    w->PingButton->click();
    ASSERT_EQ(resultRows(w), 20);
    // Proves that the 20 rows do not fit. Without it the next check would also hold for a list
    // that never scrolls, as 0 equals 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(SweepTest, StoredAnswersMergeAndOtherLinesStayByteForByte) {
    writeFile(kHistory,
              "; by hand\r\n[NOTES]\r\nkeep = 1 \r\n[REPORT]\r\n"
              "127.0.0.2=08.03.2025 10:00:00\r\n127.0.0.3=01.01.2025 08:00:00\r\n"
              "127.0.0.99=03.03.2025\r\n127.0.0.9=02.02.2025 09:00:00\r\n[TAIL]\r\nx=y\r\n");
    TFormVindra* w = open({range("127.0.0.2", "127.0.0.3"), range("127.0.0.9", "127.0.0.9")});
    ASSERT_TRUE(w);
    w->PingButton->click();
    expectRows(
        w, {{"127.0.0.2", "ms", nettest::kNamedHost, "08.03.2025 10:00:00", 2}, // clock set back
            {"127.0.0.3", "ms", "", kNow, 2},
            {"127.0.0.9", "", nettest::kSilentNamedHost, "02.02.2025 09:00:00", 1}});
    EXPECT_EQ(
        readFile(kHistory),
        QByteArray("; by hand\r\n[NOTES]\r\nkeep = 1 \r\n[REPORT]\r\n"
                   "127.0.0.2=08.03.2025 10:00:00\r\n127.0.0.3=07.03.2025 14:05:09\r\n"
                   "127.0.0.99=03.03.2025\r\n127.0.0.9=02.02.2025 09:00:00\r\n[TAIL]\r\nx=y\r\n"));
}

TEST_F(SweepTest, HistoryNameChangedBetweenStepsTakesEffectAtTheNextStep) {
    TFormVindra* w = open({range("127.0.0.2", "127.0.0.3")});
    ASSERT_TRUE(w);
    // Set directly rather than through whenStatus: the name has to change while the second step
    // shows its text, before that step writes the history.
    onStatus = [w](const QString& text) {
        if (text == working("127.0.0.3", 2, 2))
            w->EditReportFileName->setText(QStringLiteral(".\\second.txt"));
    };
    w->PingButton->click();
    EXPECT_EQ(readFile(kHistory), QByteArray("[REPORT]\r\n127.0.0.2=07.03.2025 14:05:09\r\n"));
    EXPECT_EQ(
        readFile(QStringLiteral("second.txt")),
        QByteArray(
            "[REPORT]\r\n127.0.0.2=07.03.2025 14:05:09\r\n127.0.0.3=07.03.2025 14:05:09\r\n"));
}

TEST_F(SweepTest, CancelEndsTheSweepAtTheNextStepAndNoSecondSweepStartsMeanwhile) {
    TFormVindra* w = open({range("127.0.0.2", "127.0.0.4")});
    ASSERT_TRUE(w);
    // Starts as true so that the check after the sweep fails if the callback never ran.
    bool startEnabledWhileWaiting = true;
    whenStatus(working("127.0.0.2", 1, 3), 0, [&] {
        w->CancelButton->click();
        startEnabledWhileWaiting = w->PingButton->isEnabled();
        // Neither a click nor a programmatic start runs a sweep beside the cancelled one.
        w->PingButton->click();
        // click() does nothing on a disabled button, so only this direct call reaches the handler
        // and shows that it refuses a second sweep by itself.
        w->PingButtonClick(nullptr);
    });
    w->PingButton->click();
    EXPECT_FALSE(startEnabledWhileWaiting);
    // The step in progress is recorded; the next one shows its text, then "Abbruch".
    EXPECT_EQ(statusTexts, (QStringList{working("127.0.0.2", 1, 3), working("127.0.0.3", 2, 3)}));
    EXPECT_EQ(dialogs->texts(Kind::Message), QStringList{QStringLiteral("Abbruch")});
    expectRows(w, {{"127.0.0.2", "ms", nettest::kNamedHost, kNow, 2}});
    EXPECT_EQ(readFile(kHistory), QByteArray("[REPORT]\r\n127.0.0.2=07.03.2025 14:05:09\r\n"));
    // The text of the step that was announced but not probed stays in the status line; it has
    // neither a row nor a history line.
    EXPECT_EQ(w->StatusText(), working("127.0.0.3", 2, 3));
    EXPECT_TRUE(w->PingButton->isEnabled());
    EXPECT_FALSE(w->CancelButton->isEnabled());
    EXPECT_FALSE(w->SweepRunning());
}

TEST_F(SweepTest, CancelledStepThatFailsLeavesStartUsable) {
    // With a plain file of that name, no path below "folder" can be created, whatever rights the
    // test runs with.
    writeFile(QStringLiteral("folder"), "a plain file where a folder should be");
    TFormVindra* w = open({range("127.0.0.2", "127.0.0.3")});
    ASSERT_TRUE(w);
    whenStatus(working("127.0.0.2", 1, 2), 0, [w] {
        w->EditReportFileName->setText(QStringLiteral("folder\\h.txt"));
        w->CancelButton->click();
    });
    w->PingButton->click();
    // The failure takes the place of the "Abbruch" message. An error otherwise keeps Start
    // disabled until Cancel is clicked; here that click came before the error, so the end of the
    // sweep has to enable Start itself.
    ASSERT_EQ(dialogs->texts(Kind::Error).size(), 1);
    EXPECT_TRUE(dialogs->texts(Kind::Error)[0].contains(QLatin1String("folder/h.txt")));
    EXPECT_TRUE(dialogs->texts(Kind::Message).isEmpty());
    EXPECT_TRUE(w->PingButton->isEnabled());
    EXPECT_FALSE(w->CancelButton->isEnabled());
}

TEST_F(SweepTest, LoopModeRestartsWithAClearedListUntilUnticked) {
    TFormVindra* w = open({range("127.0.0.2", "127.0.0.3")});
    ASSERT_TRUE(w);
    w->CheckBoxEndlosschleife->setChecked(true);
    int sweeps = 0;
    // The box is unticked while the second completion text is being shown, so the sweep must read
    // it after that text. Reading it earlier would start a third round and add its texts to the
    // list.
    onStatus = [&](const QString& text) {
        if (text == kDone && ++sweeps == 2)
            w->CheckBoxEndlosschleife->setChecked(false);
    };
    w->PingButton->click();
    const QStringList one{working("127.0.0.2", 1, 2), working("127.0.0.3", 2, 2), kDone};
    EXPECT_EQ(statusTexts, one + one);
    // Two rows after two rounds of two addresses: the list was emptied in between.
    EXPECT_EQ(resultRows(w), 2);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(SweepTest, CancelDuringTheLastStepEndsLoopModeWithTheCompletionText) {
    TFormVindra* w = open({range("127.0.0.2", "127.0.0.3")});
    ASSERT_TRUE(w);
    w->CheckBoxEndlosschleife->setChecked(true);
    whenStatus(working("127.0.0.3", 2, 2), 0, [w] { w->CancelButton->click(); });
    w->PingButton->click();
    // Cancel takes effect at the next step, and after the last one there is none. So the sweep
    // ends with its completion text and no "Abbruch", yet the ticked loop box starts no further
    // round.
    EXPECT_EQ(statusTexts,
              (QStringList{working("127.0.0.2", 1, 2), working("127.0.0.3", 2, 2), kDone}));
    EXPECT_EQ(resultRows(w), 2);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_TRUE(w->PingButton->isEnabled());
    EXPECT_FALSE(w->CancelButton->isEnabled());
}

TEST_F(SweepTest, WindowFreedDuringASweepEndsItAndTheHistoryIsCompleteUpToTheLastStep) {
    struct Case {
        const char* what;
        int delayMs; // 0: before the step's echo; else while the step waits
        bool hostCommand;
        bool slowLookUp; // the step's own wait, for the reverse look-up, is under way
    };
    // The delays count from the last step's status text. 100 ms lies well within the echo time-out
    // of 1000 ms set below, and 300 ms within the resolver's wait of about a second.
    const Case cases[] = {{"ModulFree before the echo", 0, false, false},
                          {"ModulFree during the echo", 100, false, false},
                          {"close command during the echo", 100, true, false},
                          {"ModulFree during the name look-up", 300, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Otherwise the lines of the case before would be merged into this one's history.
        QFile::remove(path(kHistory));
        // The last step probes a silent address, or, for the slow look-up, one that answers at
        // once and has no name, whose reverse look-up then waits for the silent name server.
        const char* last = c.slowLookUp ? "127.0.0.11" : "127.0.0.10";
        TFormVindra* w = open({range("127.0.0.2", "127.0.0.3"), range(last, last)}, 1000);
        ASSERT_TRUE(w);
        std::unique_ptr<SilentNameServer> server;
        if (c.slowLookUp) {
            // The earlier steps' look-ups stay quick: both addresses get names.
            std::vector<nettest::HostEntry> hosts = nettest::defaultHosts();
            hosts.push_back({nettest::kNameless, QStringLiteral("beta.vindra.test")});
            nettest::setHosts(hosts);
            // The server has to be up before the sweep. With nothing bound to the port, the query
            // would be turned down at once and the look-up would not wait.
            server = std::make_unique<SilentNameServer>();
            ASSERT_TRUE(server->listening());
        }
        // Becomes null when the window is destroyed, so the callback and the checks can ask for it
        // without touching a dead object.
        QPointer<TFormVindra> window = w;
        bool forgotten = false;
        whenStatus(working(last, 3, 3), c.delayMs, [&] {
            if (c.hostCommand)
                platform::SendMessage(window->Handle(), ModuleMessage, 0, 0);
            else
                ModuleFree();
            // Read right after the release, while the sweep's own call is still on the stack: the
            // module must have let go of the window by then, not only once the sweep has unwound.
            forgotten = ProbeForm.isNull();
        });
        w->PingButton->click();
        EXPECT_TRUE(forgotten);
        // Deferred deletions wait for a return to the event loop that the test body never makes,
        // so they are delivered by hand before the window is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
        EXPECT_TRUE(ProbeForm.isNull());
        // The interrupted third step leaves no line at all, not even an empty one, because it
        // never got a result to record.
        EXPECT_EQ(readFile(kHistory), QByteArray("[REPORT]\r\n127.0.0.2=07.03.2025 14:05:09\r\n"
                                                 "127.0.0.3=07.03.2025 14:05:09\r\n"));
        EXPECT_TRUE(dialogs->shown.empty());
        // Nothing arrives for the gone window later either.
        QTest::qWait(c.slowLookUp ? 1000 : 50);
        nettest::setHosts(nettest::defaultHosts());
        statusTexts.clear();
        // The stored callback refers to locals of this round, which end here.
        onStatus = nullptr;
    }
}

TEST_F(SweepTest, StepSleepsWhileItWaitsForTheNameLookUp) {
    SilentNameServer server;
    ASSERT_TRUE(server.listening());
    TFormVindra* w = open({range("127.0.0.3", "127.0.0.3")});
    ASSERT_TRUE(w);
    QElapsedTimer clock;
    clock.start();
    // Taken right before the click, so that creating the window does not count as processor time
    // of the step.
    const double cpuBefore = processCpuSeconds();
    w->PingButton->click();
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = clock.elapsed() / 1000.0;
    // The look-up ran into the resolver's time-out, so the step did wait...
    EXPECT_GE(wall, 0.8);
    // ...and the wait slept: a spinning one costs as much processor time as it waits.
    EXPECT_LT(cpu, wall / 2) << "cpu " << cpu << " s in " << wall << " s";
    expectRows(w, {{"127.0.0.3", "ms", "", kNow, 2}});
}

TEST_F(SweepTest, WindowStaysResponsiveWhileTheEchoWaits) {
    TFormVindra* w = open({range("127.0.0.10", "127.0.0.10")}, 1000);
    ASSERT_TRUE(w);
    bool echoWaiting = false;
    whenStatus(working("127.0.0.10", 1, 1), 100, [&] {
        // Shows that the callback ran during the echo. Without it the page change could have come
        // before or after the wait and would prove nothing.
        echoWaiting = w->PingProbe->Busy();
        w->PageControl->setCurrentWidget(w->TabSheetReport);
    });
    w->PingButton->click();
    EXPECT_TRUE(echoWaiting);
    EXPECT_EQ(w->PageControl->currentWidget(), w->TabSheetReport);
    expectRows(w, {{"127.0.0.10", "", "", "", 0}});
}

TEST_F(SweepTest, AutoStartedSweepIsNotStartedAgainByAShowDuringIt) {
    // Set before open(), because the sweep starts when the window is first shown, which is inside
    // open().
    platform::setArguments(QStringList{QStringLiteral("vindra-host"), QStringLiteral("/AUTO")});
    bool runningAtShow = false;
    // Fires inside the first step of the sweep that the show starts.
    QTimer::singleShot(0, [&] {
        // open() has not returned yet, so the window can be reached only through ProbeForm. A
        // failing ASSERT leaves just this lambda.
        ASSERT_TRUE(ProbeForm);
        runningAtShow = ProbeForm->SweepRunning();
        ProbeForm->hide();
        ProbeForm->show();
    });
    TFormVindra* w = open({range("127.0.0.2", "127.0.0.3")});
    ASSERT_TRUE(w);
    EXPECT_TRUE(runningAtShow);
    // A nested sweep would have added its own two rows before the outer one went on.
    EXPECT_EQ(resultRows(w), 2);
    EXPECT_EQ(w->StatusText(), kDone);
}

TEST_F(SweepTest, ErrorsEndTheSweepWithTheirMessageAndKeepWhatWasRecorded) {
    struct Case {
        const char* what;
        std::vector<RangeEntry> ranges;
        QByteArray history;                        // written before the sweep; empty: none
        std::function<void(TFormVindra*)> prepare; // after creation
        QString named;                             // in the error box
        QStringList statusTexts;
        QByteArray historyAfter; // empty: no file
        int rows;
    };
    const Case cases[] = {
        {"a later range cannot be read: nothing is probed",
         {range("127.0.0.2", "127.0.0.3"), range("127.0.0", "127.0.0.5")},
         {},
         {},
         "\"127.0.0\" ist keine IPv4-Adresse",
         {},
         {},
         0},
        {"a later range cannot be walked: nothing is probed",
         {range("127.0.0.2", "127.0.0.3"), range("127.0.0.5", "127.0.0.1")},
         {},
         {},
         "Der Bereich 127.0.0.5 - 127.0.0.1 kann nicht geprüft werden",
         {},
         {},
         0},
        {"time to live that cannot travel",
         {range("127.0.0.2", "127.0.0.3")},
         {},
         // The settings take no such value: the component's own, set past them.
         [](TFormVindra* w) {
             w->PingProbe->Parameters = nullptr;
             w->PingProbe->TTL = 300;
         },
         "Lebensdauer (TTL) 300",
         {working("127.0.0.2", 1, 2)},
         {},
         0},
        {"history file that cannot be written from the second step on",
         {range("127.0.0.2", "127.0.0.3")},
         {},
         [](TFormVindra* w) {
             QObject::connect(
                 w->StatusBarProbe, &QStatusBar::messageChanged, w, [w](const QString& t) {
                     if (t == working("127.0.0.3", 2, 2))
                         w->EditReportFileName->setText(QStringLiteral("folder\\h.txt"));
                 });
         },
         "folder/h.txt",
         {working("127.0.0.2", 1, 2), working("127.0.0.3", 2, 2)},
         "[REPORT]\r\n127.0.0.2=07.03.2025 14:05:09\r\n",
         2},
    };
    writeFile(QStringLiteral("folder"), "a plain file where a folder should be");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path(kHistory));
        if (!c.history.isEmpty())
            writeFile(kHistory, c.history);
        statusTexts.clear();
        dialogs->shown.clear();
        TFormVindra* w = open(c.ranges);
        ASSERT_TRUE(w);
        if (c.prepare)
            c.prepare(w);
        w->CheckBoxEndlosschleife->setChecked(true);
        w->PingButton->click();
        ASSERT_EQ(dialogs->texts(Kind::Error).size(), 1);
        EXPECT_TRUE(dialogs->texts(Kind::Error)[0].contains(c.named))
            << dialogs->texts(Kind::Error)[0].toStdString();
        EXPECT_EQ(statusTexts, c.statusTexts);
        EXPECT_EQ(readFile(kHistory), c.historyAfter);
        EXPECT_EQ(resultRows(w), c.rows);
        // Stopped by an error until Cancel.
        EXPECT_FALSE(w->SweepRunning());
        EXPECT_FALSE(w->PingButton->isEnabled());
        EXPECT_TRUE(w->CancelButton->isEnabled());
        w->CancelButton->click();
        EXPECT_TRUE(w->PingButton->isEnabled());
        ModuleFree();
    }
}

// Stored texts that do not read back (another locale's, a directive written as it stands, a
// hand edit): the sweep completes, the answering address gets its new time, the silent ones keep
// their text byte for byte, and one error box names them all when the sweep ends. The end
// notice tells the sweep's figures and the history file's full path.
TEST_F(SweepTest, UnreadableStoredAnswersNeverStopTheSweepAndAreNamedOnce) {
    writeFile(kHistory, "[REPORT]\r\n127.0.0.2=%-d/%-m/26 02:09:12\r\n127.0.0.9=gestern\r\n"
                        "127.0.0.10=13/13/26 21:07:08\r\n");
    TFormVindra* w = open({range("127.0.0.2", "127.0.0.3"), range("127.0.0.9", "127.0.0.10")});
    ASSERT_TRUE(w);
    struct Heard {
        int notices = 0;
        SweepSummary summary{};
        std::string historyFile;
        // Starts at -1, so a notice that never came cannot be mistaken for one that came before
        // any error box.
        int errorsBefore = -1;
    } heard;
    QObject listener;
    // The same name gives the same message number throughout, so the listener recognises the
    // notice without sharing a constant number with the sweep.
    const unsigned notice = platform::RegisterWindowMessage(SweepEndedMessageName);
    const platform::HWND handle = platform::registerWindow(
        &listener, [&](unsigned msg, platform::WPARAM, platform::LPARAM lParam) {
            if (msg == notice) {
                ++heard.notices;
                heard.summary = *reinterpret_cast<const SweepSummary*>(lParam);
                // Copied into a string of its own inside the handler, since lParam points to data
                // of the sender that need not outlive the message.
                heard.historyFile = heard.summary.historyFile;
                heard.errorsBefore = int(dialogs->texts(Kind::Error).size());
            }
            return platform::LRESULT(0);
        });
    w->PingButton->click();
    // The handler refers to locals of this test and must not be reached once they are gone.
    platform::unregisterWindow(handle);

    EXPECT_EQ(statusTexts.back(), kDone);
    expectRows(w, {{"127.0.0.2", "ms", nettest::kNamedHost, kNow, 2},
                   {"127.0.0.3", "ms", "", kNow, 2},
                   {"127.0.0.9", "", nettest::kSilentNamedHost, "gestern", 1},
                   {"127.0.0.10", "", "", "13/13/26 21:07:08", 0}});
    EXPECT_EQ(readFile(kHistory), QByteArray("[REPORT]\r\n127.0.0.2=07.03.2025 14:05:09\r\n"
                                             "127.0.0.9=gestern\r\n127.0.0.10=13/13/26 21:07:08\r\n"
                                             "127.0.0.3=07.03.2025 14:05:09\r\n"));
    const QStringList errors = dialogs->texts(Kind::Error);
    ASSERT_EQ(errors.size(), 1);
    const QString file = QFileInfo(path(kHistory)).absoluteFilePath();
    EXPECT_TRUE(errors[0].startsWith(
        QString::fromUtf8("3 gespeicherte letzte Antworten in der Historiendatei \"%1\" können "
                          "nicht als Datum mit Uhrzeit gelesen werden: 127.0.0.2 (\"%-d/%-m/26 "
                          "02:09:12\"), 127.0.0.9 (\"gestern\"), "
                          "127.0.0.10 (\"13/13/26 21:07:08\").")
            .arg(file)))
        << errors[0].toStdString();

    ASSERT_EQ(heard.notices, 1);
    EXPECT_EQ(heard.errorsBefore, 1); // named before the notice, so a host counts it
    EXPECT_EQ(heard.summary.swept, 4);
    EXPECT_EQ(heard.summary.answered, 2);
    EXPECT_EQ(heard.summary.silent, 2);
    EXPECT_EQ(heard.summary.unreadable, 3);
    EXPECT_TRUE(heard.summary.completed);
    EXPECT_EQ(QString::fromStdString(heard.historyFile), file);
}

TEST_F(SweepTest, ClearingTheListDuringASweepKeepsTheSweepAndTheHistory) {
    TFormVindra* w = open({range("127.0.0.2", "127.0.0.4")});
    ASSERT_TRUE(w);
    // The clearing falls into the second step, after the first row was added and before its own,
    // so exactly one row is lost.
    whenStatus(working("127.0.0.3", 2, 3), 0, [&] { w->SpeedButtonDeleteListe->click(); });
    w->PingButton->click();
    EXPECT_EQ(w->StatusText(), kDone);
    // Only the rows added after the clearing are listed; the history holds every address.
    expectRows(w, {{"127.0.0.3", "ms", "", kNow, 2}, {"127.0.0.4", "ms", "", kNow, 2}});
    EXPECT_EQ(readFile(kHistory), QByteArray("[REPORT]\r\n127.0.0.2=07.03.2025 14:05:09\r\n"
                                             "127.0.0.3=07.03.2025 14:05:09\r\n"
                                             "127.0.0.4=07.03.2025 14:05:09\r\n"));
}

TEST_F(SweepTest, DefaultWindowGivesWhatOneAtATimeGivesRowByRowAndByteByByte) {
    // Answering, named, silent and silent-named addresses; ranges that overlap and one unticked.
    std::vector<nettest::HostEntry> hosts = nettest::defaultHosts();
    hosts.push_back({QStringLiteral("127.0.0.30"), QStringLiteral("thirty.vindra.test")});
    nettest::setHosts(hosts);
    for (const char* silent : {"127.0.0.33", "127.0.0.34", "127.0.0.40"})
        nettest::addSilent(QString::fromLatin1(silent));
    const std::vector<RangeEntry> ranges = {
        range("127.0.0.1", "127.0.0.12"), range("127.0.0.20", "127.0.0.25", false),
        range("127.0.0.28", "127.0.0.41"), range("127.0.0.9", "127.0.0.11"),
        range("127.0.0.2", "127.0.0.2")};
    const QByteArray before = "; kept\r\n[REPORT]\r\n127.0.0.3=01.01.2025 08:00:00\r\n"
                              "127.0.0.34=02.02.2025 09:00:00\r\n127.0.0.41=09.03.2025 10:00:00"
                              "\r\n[OTHER]\r\nx=1\r\n";
    // batchRows 0: the sweep's own batches of the history file.
    const auto run = [&](int window, int intervalUs = -1, int batchRows = 0, int batchMs = 0) {
        writeFile(kHistory, before);
        statusTexts.clear();
        TFormVindra* w = open(ranges, 200, window, intervalUs);
        EXPECT_TRUE(w);
        if (!w)
            return SweepSeen{};
        EXPECT_EQ(w->Settings.probeWindow(), window > 0 ? window : 65536);
        if (batchRows > 0)
            w->Probing().history().setBatchLimits(batchRows, batchMs);
        w->PingButton->click();
        SweepSeen result{statusTexts, rows(w), readFile(kHistory), w->Memo1->toPlainText()};
        ModuleFree();
        return result;
    };
    // One address at a time, each step's row written before the next step.
    const SweepSeen one = run(1, -1, 1, 0);
    ASSERT_EQ(one.rows.size(), 30u);
    // One step at a time as the file's rules give it: after each step, every row of the list in
    // turn, each through the INI writer.
    const QString literal = QStringLiteral("literal.txt");
    writeFile(literal, before);
    QList<QPair<QString, QString>> written;
    for (const Row& row : one.rows) {
        written.append({row.address, row.lastAnswer});
        platform::IniFile(path(literal)).writeStrings(QStringLiteral("REPORT"), written);
    }
    EXPECT_EQ(one.history, readFile(literal));
    // The memo holds the last step's look-up, the name of 127.0.0.2.
    EXPECT_EQ(one.names, nettest::kNamedHost);
    // The built-in window, and one that the pace sizes below the ranges' length:
    // (200 + 16) ms / 20 ms gives 11.
    struct Ahead {
        const char* name;
        SweepSeen sweep;
    };
    // Batches of the history file: the sweep's own, of a few rows (so that they end inside the
    // ranges and between an address and its second listing), and one batch of the whole sweep.
    const Ahead aheads[] = {{"built-in window", run(0)},
                            {"window of the pace", run(0, 20000)},
                            {"one address at a time, the sweep's batches", run(1)},
                            {"batches of 3 rows", run(0, -1, 3, 60000)},
                            {"one batch for the sweep", run(0, -1, 100000, 60000)}};
    for (const Ahead& a : aheads) {
        SCOPED_TRACE(a.name);
        expectSameSweep(a.sweep, one);
    }
    int answered = 0, silent = 0;
    for (const Row& row : one.rows)
        (row.rtt.isEmpty() ? silent : answered)++;
    // The sweep met both kinds, and the names where the hosts file has them.
    EXPECT_EQ(silent, 7);
    EXPECT_EQ(answered, 23);
    EXPECT_EQ(one.rows[1].name, nettest::kNamedHost);
    EXPECT_EQ(one.rows[14].name, QStringLiteral("thirty.vindra.test"));
    EXPECT_TRUE(one.history.startsWith("; kept\r\n[REPORT]\r\n127.0.0.3=07.03.2025 14:05:09\r\n"
                                       "127.0.0.34=02.02.2025 09:00:00\r\n"
                                       "127.0.0.41=09.03.2025 10:00:00\r\n"))
        << one.history.toStdString();
}

TEST_F(SweepTest, ResolverGivesTheRowsAndHistoryThatThePoolGives) {
    // Names from the hosts file and from the name server, and each way a name can be missing.
    nettest::addSilent(QStringLiteral("127.0.0.12"));
    nettest::TestNameServer server({"--ptr",       "127.0.0.4",  "four.example.test",
                                    "--truncated", "127.0.0.5",  "five.example.test",
                                    "--nxdomain",  "127.0.0.6",  "--servfail",
                                    "127.0.0.7",   "--nodata",   "127.0.0.8",
                                    "--ptr",       "127.0.0.12", "silent.example.test",
                                    "--ptr",       "127.0.0.2",  "not-the-hosts-name.example",
                                    "--delay-of",  "127.0.0.4",  "150",
                                    "--default",   "drop"});
    const std::vector<RangeEntry> ranges = {range("127.0.0.1", "127.0.0.13")};
    const auto run = [&](bool pool) {
        platform::net::setReverseThroughPool(pool);
        QFile::remove(kHistory);
        statusTexts.clear();
        TFormVindra* w = open(ranges, 200);
        EXPECT_TRUE(w);
        if (!w)
            return SweepSeen{};
        w->PingButton->click();
        SweepSeen result{statusTexts, rows(w), readFile(kHistory), w->Memo1->toPlainText()};
        ModuleFree();
        platform::net::setReverseThroughPool(false);
        return result;
    };
    const SweepSeen pool = run(true);
    const SweepSeen resolver = run(false);
    ASSERT_EQ(pool.rows.size(), 13u);
    expectSameSweep(resolver, pool);
    ASSERT_EQ(resolver.rows.size(), pool.rows.size());
    // Both took the names from where they are.
    EXPECT_EQ(pool.rows[1].name, nettest::kNamedHost);
    EXPECT_EQ(pool.rows[3].name, QStringLiteral("four.example.test"));
    EXPECT_EQ(pool.rows[4].name, QStringLiteral("five.example.test"));
    EXPECT_EQ(pool.rows[11].name, QStringLiteral("silent.example.test"));
    EXPECT_EQ(pool.rows[11].lamp, 1);
}

namespace {

// The harness's resolv.conf, bound over the system's, with other options for as long as it lives.
class ResolvConfOptions {
  public:
    explicit ResolvConfOptions(const QByteArray& options) {
        QFile file(QStringLiteral("/etc/resolv.conf"));
        if (file.open(QIODevice::ReadOnly))
            before_ = file.readAll();
        write("nameserver 127.0.0.1\noptions " + options + "\n");
    }
    ~ResolvConfOptions() { write(before_); }
    ResolvConfOptions(const ResolvConfOptions&) = delete;
    ResolvConfOptions& operator=(const ResolvConfOptions&) = delete;

  private:
    static void write(const QByteArray& text) {
        QFile file(QStringLiteral("/etc/resolv.conf"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }
    QByteArray before_;
};

} // namespace

// Unpaced, the resolver would send thousands of queries at once into a name server that holds a
// few: the queries in flight keep to what it answers, and every row gets its name as a paced
// sweep's would (with the C library's default time-out and two attempts: on a loaded machine the
// burst can outlast a 1 s attempt, whose next one would meet the buffer still full).
TEST_F(SweepTest, UnpacedSweepNamesEveryRowAgainstANameServerWithASmallReceiveBuffer) {
    const ResolvConfOptions options("timeout:5 attempts:2");
    nettest::TestNameServer server({"--receive-buffer", "32768", "--default", "ptr"});
    TFormVindra* w = open({range("127.90.0.0", "127.90.63.255")}, 200, 0, 0);
    ASSERT_TRUE(w);
    w->PingButton->click();
    ASSERT_EQ(resultRows(w), 16384);
    int named = 0;
    for (int i = 0; i < 16384; ++i) {
        const QString expected = QStringLiteral("127-90-%1-%2.ptr.test").arg(i / 256).arg(i % 256);
        if (resultText(w, i, 2) == expected)
            ++named;
        else if (i - named < 5) // the first few misses named
            ADD_FAILURE() << resultText(w, i, 0).toStdString() << ": \""
                          << resultText(w, i, 2).toStdString() << "\"";
    }
    EXPECT_EQ(named, 16384);
    ModuleFree();
}
