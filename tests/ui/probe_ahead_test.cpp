// The sweep's order and state logic with probe-ahead, against the scripted echo and look-up
// backend: no network, no privilege.
#include "support/WindowFixture.h"

#include "module/core/ModuleState.h"
#include "platform/locale/DateTimeText.h"
#include "platform/net/ProbeAhead.h"
#include "support/ScriptedProbeBackend.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <map>

using platform::net::ScriptedProbeBackend;
using Call = ScriptedProbeBackend::Call;
using CallKind = ScriptedProbeBackend::Kind;
using DialogKind = platform::ScriptedDialogs::Kind;

namespace {

const QString kHistory = QStringLiteral("ZelProbeReport.txt");
const QString kDone = QStringLiteral("Alle Ranges wurden abgearbeitet !");

QString working(const QString& address, int n, int total) {
    return QStringLiteral("%1 (%2/%3) wird bearbeitet").arg(address).arg(n).arg(total);
}

QString address(int last) {
    return QStringLiteral("10.0.0.%1").arg(last);
}

struct Row {
    QString address, rtt, name, lastAnswer;
    bool operator==(const Row& o) const {
        return address == o.address && rtt == o.rtt && name == o.name && lastAnswer == o.lastAnswer;
    }
};

// What a finished sweep leaves, for comparing sweeps with each other.
struct Outcome {
    QStringList statusTexts;
    std::vector<Row> rows;
    std::vector<QImage> lamps;
    QByteArray history;
    QStringList messages;
};

class ProbeAheadTest : public ScriptedSweepFixture {
  protected:
    // Addresses 10.0.0.1 to 10.0.0.6: odd ones answer, even ones do not; 2 and 3 have names;
    // early addresses are slow, so later outcomes arrive first.
    void scriptSix() {
        for (int i = 1; i <= 6; ++i) {
            const int delay = 60 - 10 * i;
            backend->echoes[address(i)] = {i % 2, quint32(i), i % 2 ? delay : -1};
        }
        backend->reverse[address(2)] = {0, QStringLiteral("two.test"), 30};
        backend->reverse[address(3)] = {0, QStringLiteral("three.test"), 5};
        backend->reverse[address(5)] = {platform::net::kTryAgain, {}, 1};
    }

    // The window with these ranges (start, end, ticked), probe-ahead window and interval.
    TFormVindra* open(const std::vector<RangeEntry>& ranges, int window, int intervalUs = 0,
                      int timeout = 40) {
        writeSettings("TimeOut=" + QByteArray::number(timeout) +
                          "\r\nProbeWindow=" + QByteArray::number(window) +
                          "\r\nProbeInterval=" + QByteArray::number(intervalUs) + "\r\n",
                      ranges);
        statusTexts.clear();
        TFormVindra* w = create();
        if (w)
            recordStatus(w, &statusTexts, &onStatus);
        return w;
    }

    Outcome sweep(TFormVindra* w) {
        w->PingButton->click();
        Outcome o;
        o.statusTexts = statusTexts;
        for (int i = 0; i < resultRows(w); ++i) {
            o.rows.push_back({resultText(w, i, 0), resultText(w, i, 1), resultText(w, i, 2),
                              resultText(w, i, 3)});
            o.lamps.push_back(resultLamp(w, i));
        }
        o.history = readFile(kHistory);
        o.messages = dialogs->texts(DialogKind::Message) + dialogs->texts(DialogKind::Error);
        return o;
    }

    int count(CallKind kind, const QString& of = QString()) const {
        int n = 0;
        for (const Call& call : backend->calls)
            n += call.kind == kind && (of.isEmpty() || call.address == of);
        return n;
    }

    QStringList statusTexts;
    std::function<void(const QString&)> onStatus;
};

RangeEntry range(const QString& start, const QString& end, bool ticked = true) {
    return {start, end, QString(), ticked};
}

} // namespace

TEST_F(ProbeAheadTest, EveryWindowGivesTheRowsStatusTextsAndHistoryOfOneAtATime) {
    struct Case {
        const char* name;
        int window;
        int intervalUs;
        int mostUnderWay;        // what the window lets be under way
        bool keepsTimes = false; // the backend sends each echo at the time it is given
    };
    const Case cases[] = {{"one at a time", 1, 0, 1},
                          {"window 2", 2, 0, 2},
                          {"window 4, paced", 4, 2000, 4},
                          {"window 4, paced by the backend", 4, 2000, 4, true},
                          {"window larger than the ranges", 256, 0, 256},
                          {"window of the pace: (40 + 16) ms / 20 ms", 65536, 20000, 3},
                          {"window of the pace, paced by the backend", 65536, 20000, 3, true}};
    std::optional<Outcome> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(kHistory));
        writeFile(kHistory, "[REPORT]\r\n10.0.0.3=01.01.2025 08:00:00\r\n10.0.0.4=02.02.2025\r\n");
        dialogs->shown.clear();
        backend->calls.clear();
        backend->keepsTimes = c.keepsTimes;
        scriptSix();
        // Two ranges with an unticked one between them; 10.0.0.3 is probed twice.
        TFormVindra* w = open({range(address(1), address(4)), range(address(7), address(9), false),
                               range(address(3), address(6))},
                              c.window, c.intervalUs);
        ASSERT_TRUE(w);
        // Never more echoes under way than the window lets out.
        int mostUnderWay = 0;
        onStatus = [&](const QString&) {
            mostUnderWay = std::max(mostUnderWay, backend->echoesUnderWay());
        };
        const Outcome o = sweep(w);
        onStatus = nullptr;
        EXPECT_LE(mostUnderWay, c.mostUnderWay);
        EXPECT_EQ(count(CallKind::Echo), 8);
        EXPECT_EQ(count(CallKind::Reverse), 8);
        EXPECT_EQ(count(CallKind::CancelEcho), 0);
        EXPECT_EQ(backend->echoesUnderWay(), 0);
        EXPECT_EQ(backend->lookupsUnderWay(), 0);
        ASSERT_EQ(o.rows.size(), 8u);
        EXPECT_EQ(o.rows[0], (Row{address(1), "1", "", "07.03.2025 14:05:09"}));
        EXPECT_EQ(o.rows[1], (Row{address(2), "", "two.test", ""}));
        EXPECT_EQ(o.rows[2], (Row{address(3), "3", "three.test", "07.03.2025 14:05:09"}));
        EXPECT_EQ(o.rows[3], (Row{address(4), "", "", "02.02.2025"}));
        EXPECT_EQ(o.rows[6], (Row{address(5), "5", "", "07.03.2025 14:05:09"}));
        EXPECT_EQ(o.statusTexts.last(), kDone);
        if (!first) {
            first = o;
            continue;
        }
        EXPECT_EQ(o.statusTexts, first->statusTexts);
        EXPECT_TRUE(o.rows == first->rows);
        EXPECT_TRUE(o.lamps == first->lamps);
        EXPECT_EQ(o.history, first->history);
        EXPECT_EQ(o.messages, first->messages);
        ModuleFree();
    }
}

TEST_F(ProbeAheadTest, AheadStaysWithinTheRangeBeingProbedAndTheWindow) {
    scriptSix();
    TFormVindra* w = open({range(address(1), address(4)), range(address(5), address(6))}, 3);
    ASSERT_TRUE(w);
    // Echoes sent by the time each step shows its text: the window from that step on, but never
    // an address of the next range before that range is reached.
    std::vector<int> sentAtStep;
    onStatus = [&](const QString& text) {
        if (text != kDone)
            sentAtStep.push_back(count(CallKind::Echo));
    };
    sweep(w);
    EXPECT_EQ(sentAtStep, (std::vector<int>{3, 4, 4, 4, 6, 6}));
}

TEST_F(ProbeAheadTest, WindowOfOneSendsEachStepsRequestsInTheStepInTheirOrder) {
    scriptSix();
    TFormVindra* w = open({range(address(1), address(3))}, 1);
    ASSERT_TRUE(w);
    std::vector<int> sentAtStep;
    onStatus = [&](const QString& text) {
        if (text != kDone)
            sentAtStep.push_back(int(backend->calls.size()));
    };
    sweep(w);
    EXPECT_EQ(sentAtStep, (std::vector<int>{0, 2, 4}));
    QStringList order;
    for (const Call& call : backend->calls)
        order << (call.kind == CallKind::Echo ? "echo " : "reverse ") + call.address;
    EXPECT_EQ(order, (QStringList{"echo 10.0.0.1", "reverse 10.0.0.1", "echo 10.0.0.2",
                                  "reverse 10.0.0.2", "echo 10.0.0.3", "reverse 10.0.0.3"}));
}

TEST_F(ProbeAheadTest, TickChangedDuringTheSweepCountsWhenItsRangeIsReached) {
    scriptSix();
    TFormVindra* w = open({range(address(1), address(2)), range(address(3), address(4), false),
                           range(address(5), address(6))},
                          256);
    ASSERT_TRUE(w);
    onStatus = [&](const QString& text) {
        if (text == working(address(1), 1, 4)) {
            w->ListViewRanges->topLevelItem(1)->setCheckState(0, Qt::Checked);
            w->ListViewRanges->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
        }
    };
    const Outcome o = sweep(w);
    // N stays as counted; the newly ticked range is probed, the unticked one is not.
    EXPECT_EQ(o.statusTexts,
              (QStringList{working(address(1), 1, 4), working(address(2), 2, 4),
                           working(address(3), 3, 4), working(address(4), 4, 4), kDone}));
    EXPECT_EQ(backend->addresses(CallKind::Echo),
              (QStringList{address(1), address(2), address(3), address(4)}));
}

TEST_F(ProbeAheadTest, PacedEchoesKeepTheIntervalApart) {
    // Sent when their time comes, or given to a backend that keeps the times a little before
    // it: never more than 8 ms (the probe-ahead's lead), so that a cancel finds few to drop.
    for (const bool keepsTimes : {false, true}) {
        SCOPED_TRACE(keepsTimes);
        backend->calls.clear();
        backend->keepsTimes = keepsTimes;
        for (int i = 1; i <= 6; ++i)
            backend->echoes[address(i)] = {1, 0, 0};
        TFormVindra* w = open({range(address(1), address(6))}, 6, 15000);
        ASSERT_TRUE(w);
        sweep(w);
        std::vector<const Call*> echoes;
        for (const Call& call : backend->calls)
            if (call.kind == CallKind::Echo)
                echoes.push_back(&call);
        ASSERT_EQ(echoes.size(), 6u);
        for (size_t i = 0; i < echoes.size(); ++i) {
            SCOPED_TRACE(i);
            if (i > 0) { // whole milliseconds of a 15 ms interval
                EXPECT_GE(echoes[i]->atMs - echoes[i - 1]->atMs, 14);
            }
            EXPECT_LE(echoes[i]->givenMs, echoes[i]->atMs);
            EXPECT_LE(echoes[i]->atMs - echoes[i]->givenMs, keepsTimes ? 9 : 0);
        }
        // Some were given ahead.
        if (keepsTimes) {
            EXPECT_TRUE(std::any_of(echoes.begin(), echoes.end(),
                                    [](const Call* c) { return c->atMs > c->givenMs; }));
        }
        ModuleFree();
    }
}

TEST_F(ProbeAheadTest, CancelDropsWhatWasSentAheadAndTheNextAddressGetsAbbruch) {
    for (int i = 1; i <= 6; ++i)
        backend->echoes[address(i)] = {1, 2, 30};
    TFormVindra* w = open({range(address(1), address(6))}, 4);
    ASSERT_TRUE(w);
    onStatus = [&](const QString& text) {
        if (text == working(address(1), 1, 6))
            QTimer::singleShot(5, w, [w] { w->CancelButton->click(); });
    };
    const Outcome o = sweep(w);
    EXPECT_EQ(o.statusTexts, (QStringList{working(address(1), 1, 6), working(address(2), 2, 6)}));
    EXPECT_EQ(o.messages, QStringList{QStringLiteral("Abbruch")});
    ASSERT_EQ(o.rows.size(), 1u);
    EXPECT_EQ(o.rows[0], (Row{address(1), "2", "", "07.03.2025 14:05:09"}));
    // The three sent ahead were cancelled; the step in progress kept its own; nothing is left.
    EXPECT_EQ(backend->addresses(CallKind::CancelEcho),
              (QStringList{address(2), address(3), address(4)}));
    EXPECT_EQ(count(CallKind::CancelEcho, address(1)), 0);
    EXPECT_EQ(count(CallKind::Echo), 4);
    EXPECT_EQ(backend->echoesUnderWay(), 0);
    EXPECT_EQ(backend->lookupsUnderWay(), 0);
    EXPECT_TRUE(w->PingButton->isEnabled());
    EXPECT_FALSE(w->CancelButton->isEnabled());
}

TEST_F(ProbeAheadTest, ValuesChangedDuringTheSweepAreSentAgainAtTheirStep) {
    for (int i = 1; i <= 5; ++i)
        backend->echoes[address(i)] = {1, 1, 20};
    TFormVindra* w = open({range(address(1), address(5))}, 3);
    ASSERT_TRUE(w);
    onStatus = [&](const QString& text) {
        if (text == working(address(2), 2, 5))
            QTimer::singleShot(0, w, [w] { w->EditTTL->setText(QStringLiteral("33")); });
    };
    const Outcome o = sweep(w);
    ASSERT_EQ(o.rows.size(), 5u);
    // Each address's last echo went out with the new value from step 2 on; those sent ahead
    // with the old one went again.
    std::map<QString, std::vector<int>> ttls;
    for (const Call& call : backend->calls)
        if (call.kind == CallKind::Echo)
            ttls[call.address].push_back(call.params.ttl);
    EXPECT_EQ(ttls[address(1)], std::vector<int>{64});
    EXPECT_EQ(ttls[address(2)], (std::vector<int>{64, 33}));
    EXPECT_EQ(ttls[address(3)], (std::vector<int>{64, 33}));
    EXPECT_EQ(ttls[address(4)], (std::vector<int>{64, 33}));
    EXPECT_EQ(ttls[address(5)], std::vector<int>{33});
    EXPECT_EQ(backend->echoesUnderWay(), 0);
    // The look-ups did not depend on the value: one each.
    EXPECT_EQ(count(CallKind::Reverse), 5);
}

TEST_F(ProbeAheadTest, LoopModeSendsAfreshInEachRound) {
    for (int i = 1; i <= 3; ++i)
        backend->echoes[address(i)] = {1, 1, 0};
    TFormVindra* w = open({range(address(1), address(3))}, 8);
    ASSERT_TRUE(w);
    w->CheckBoxEndlosschleife->setChecked(true);
    int rounds = 0;
    onStatus = [&](const QString& text) {
        if (text == kDone && ++rounds == 3)
            w->CheckBoxEndlosschleife->setChecked(false);
    };
    sweep(w);
    EXPECT_EQ(rounds, 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(count(CallKind::Echo, address(i)), 3) << i;
        EXPECT_EQ(count(CallKind::Reverse, address(i)), 3) << i;
    }
}

TEST_F(ProbeAheadTest, WindowFreedDuringTheSweepLeavesNothingUnderWay) {
    for (int i = 1; i <= 6; ++i)
        backend->echoes[address(i)] = {1, 1, 25};
    backend->reverse[address(4)] = {0, QStringLiteral("four.test"), 200};
    TFormVindra* w = open({range(address(1), address(6))}, 4);
    ASSERT_TRUE(w);
    QPointer<TFormVindra> window = w;
    size_t callsAtFree = 0;
    onStatus = [&](const QString& text) {
        if (text == working(address(2), 2, 6))
            QTimer::singleShot(0, [&] {
                ModuleFree();
                callsAtFree = backend->calls.size();
            });
    };
    w->PingButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(backend->echoesUnderWay(), 0);
    EXPECT_EQ(backend->lookupsUnderWay(), 0);
    // Only cancels came after the free, and nothing more arrives later.
    for (size_t i = callsAtFree; i < backend->calls.size(); ++i)
        EXPECT_TRUE(backend->calls[i].kind == CallKind::CancelEcho ||
                    backend->calls[i].kind == CallKind::CancelLookup);
    const size_t settled = backend->calls.size();
    QTest::qWait(250);
    EXPECT_EQ(backend->calls.size(), settled);
    EXPECT_EQ(readFile(kHistory), QByteArray("[REPORT]\r\n10.0.0.1=07.03.2025 14:05:09\r\n"));
}

TEST_F(ProbeAheadTest, ArrivalTimeOfAReplyAheadIsItsAnswerTime) {
    // The clock moves on only when a step shows its text: 0 s before the sweep, 10 s during step
    // 1, 20 s during step 2. Both echoes are sent before step 1; the second answers first, so its
    // reply comes during step 1, whatever the machine's load: the timers fire in their order.
    int seconds = 0;
    const QDateTime base(QDate(2025, 3, 7), QTime(10, 0, 0));
    platform::setClock([&] { return base.addSecs(seconds); });
    backend->echoes[address(1)] = {1, 30, 30};
    backend->echoes[address(2)] = {1, 1, 1};
    TFormVindra* w = open({range(address(1), address(2))}, 2, 0, 1000);
    ASSERT_TRUE(w);
    onStatus = [&](const QString& text) {
        if (text == working(address(1), 1, 2))
            seconds = 10;
        else if (text == working(address(2), 2, 2))
            seconds = 20;
    };
    const Outcome o = sweep(w);
    ASSERT_EQ(o.rows.size(), 2u);
    EXPECT_EQ(o.rows[0].lastAnswer.toStdString(), "07.03.2025 10:00:10");
    // When the reply came, not when it was sent (0 s) nor when its step ran (20 s).
    EXPECT_EQ(o.rows[1].lastAnswer.toStdString(), "07.03.2025 10:00:10");
}

TEST_F(ProbeAheadTest, FailuresEndTheSweepWithTheirMessageWhateverTheWindow) {
    for (int window : {1, 4}) {
        SCOPED_TRACE(window);
        QFile::remove(path(kHistory));
        dialogs->shown.clear();
        backend->calls.clear();
        backend->refusal =
            QStringLiteral("The echo request to 10.0.0.1 cannot be sent: no socket.");
        TFormVindra* w = open({range(address(1), address(3))}, window);
        ASSERT_TRUE(w);
        const Outcome o = sweep(w);
        ASSERT_EQ(dialogs->texts(DialogKind::Error).size(), 1);
        EXPECT_TRUE(dialogs->texts(DialogKind::Error)[0].contains(QLatin1String("no socket")));
        EXPECT_EQ(o.statusTexts, QStringList{working(address(1), 1, 3)});
        EXPECT_TRUE(o.rows.empty());
        EXPECT_TRUE(o.history.isEmpty());
        EXPECT_EQ(backend->lookupsUnderWay(), 0);
        EXPECT_FALSE(w->PingButton->isEnabled());
        EXPECT_TRUE(w->CancelButton->isEnabled());
        w->CancelButton->click();
        ModuleFree();
        backend->refusal.clear();
    }
}

TEST_F(ProbeAheadTest, WindowAndIntervalReadAtLoadWithTheRulesOfTheOtherNumbers) {
    struct Case {
        const char* stored; // the [GLOBAL] lines
        int window;
        int interval;
    };
    const Case cases[] = {
        {"", 65536, 250},
        {"ProbeWindow=8\r\nProbeInterval=1000\r\n", 8, 1000},
        {"ProbeWindow=0\r\nProbeInterval=-5\r\n", 1, 0},
        {"ProbeWindow=99999\r\nProbeInterval=5000000\r\n", 65536, 1000000},
        {"ProbeWindow=many\r\nProbeInterval= 12 \r\n", 65536, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeFile(QStringLiteral("PROBE.ini"),
                  QByteArray("[GLOBAL]\r\n") + c.stored + "[RANGES]\r\n");
        TFormVindra* w = create();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Settings.probeWindow(), c.window);
        EXPECT_EQ(w->Settings.probeInterval(), c.interval);
        ModuleFree();
    }
}

TEST_F(ProbeAheadTest, WindowIsNeverWiderThanTheSocketCanKeepUnread) {
    for (int i = 1; i <= 6; ++i)
        backend->echoes[address(i)] = {1, 1, 5};
    backend->capacity = 2;
    TFormVindra* w = open({range(address(1), address(6))}, 256);
    ASSERT_TRUE(w);
    int mostUnderWay = 0;
    onStatus = [&](const QString&) {
        mostUnderWay = std::max(mostUnderWay, backend->echoesUnderWay());
    };
    const Outcome o = sweep(w);
    EXPECT_EQ(o.rows.size(), 6u);
    EXPECT_EQ(mostUnderWay, 2);
}

TEST_F(ProbeAheadTest, SilentEchoesDoNotCountAgainstWhatTheSocketCanKeep) {
    // Six silent addresses, a socket that keeps two replies: an echo unanswered for kRecentMs
    // (the longest round trip seen is shorter) is taken for silent, and the next ones go out;
    // while replies wait unread in the socket, none is taken for silent, so no more than the
    // socket keeps are under way.
    const struct {
        const char* name;
        bool unread;
        int underWayAtTheSecondStep;
    } cases[] = {
        // The first two (sent together) have timed out, and the four others are under way:
        // twice what the socket keeps.
        {"replies read", false, 4},
        {"replies waiting unread", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend->capacity = 2;
        backend->unread = c.unread;
        TFormVindra* w = open({range(address(1), address(6))}, 256, 0, 400);
        ASSERT_TRUE(w);
        std::vector<int> underWay;
        onStatus = [&](const QString& text) {
            if (text != kDone)
                underWay.push_back(backend->echoesUnderWay());
        };
        const Outcome o = sweep(w);
        onStatus = nullptr;
        ASSERT_EQ(o.rows.size(), 6u);
        ASSERT_GE(underWay.size(), 2u);
        EXPECT_EQ(underWay[1], c.underWayAtTheSecondStep);
        if (!c.unread) {
            for (const Row& row : o.rows)
                EXPECT_TRUE(row.rtt.isEmpty());
        }
        ModuleFree();
    }
}

TEST_F(ProbeAheadTest, AddressesAheadAreWhatThePaceSendsWithinATimeOut) {
    struct Case {
        const char* name;
        int window;
        int ahead;
    };
    // 20 silent addresses, a time-out of 40 ms, an echo every 10 ms: (40 + 16) / 10, rounded up.
    const Case cases[] = {{"the window of the pace", 65536, 6}, {"a lower window", 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->calls.clear();
        TFormVindra* w = open({range(address(1), address(20))}, c.window, 10000, 40);
        ASSERT_TRUE(w);
        // The second step lingers (the loop runs meanwhile): the echoes ahead go out at the
        // pace until the window is full.
        int sentThen = 0;
        onStatus = [&](const QString& text) {
            if (text != working(address(2), 2, 20))
                return;
            QTest::qWait(300);
            sentThen = count(CallKind::Echo);
        };
        const Outcome o = sweep(w);
        onStatus = nullptr;
        EXPECT_EQ(o.rows.size(), 20u);
        EXPECT_EQ(sentThen, 1 + c.ahead); // the first step's, and the window from the second on
        ModuleFree();
    }
}

TEST(ProbeAheadWindow, PaceTimesTimeOutWithinTheUpperBoundAndTheSequenceNumbers) {
    using platform::net::ProbeAhead;
    struct Case {
        int intervalUs, timeoutMs, upperBound, window;
    };
    const Case cases[] = {
        {250, 1000, 65536, 4064},  // 4 000 a second for a second, and 16 ms more
        {250, 4000, 65536, 16064}, // the built-in values
        {250, 4000, 1000, 1000},   // lowered by the user
        {1, 32767, 65536, 65536},  // the sequence numbers of one socket
        {0, 4000, 65536, 65536},   // unpaced: the upper bound
        {0, 4000, 300, 300},       //
        {1000000, 1, 65536, 1},    // at least one
        {3000, 0, 65536, 6},       // a time-out of 0: the slack alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intervalUs);
        EXPECT_EQ(ProbeAhead::window(c.intervalUs, c.timeoutMs, c.upperBound), c.window);
    }
}

TEST_F(ProbeAheadTest, AnEchoIsTakenForSilentOnlyAfterTwiceTheLongestRoundTrip) {
    // The first address answers after 100 ms; the socket keeps one reply, so each echo after
    // it waits until the one before is taken for silent: 200 ms after it was sent once that
    // reply is in (the echoes sent before it wait the least, kRecentMs).
    backend->capacity = 1;
    backend->echoes[address(1)] = {1, 100, 100};
    TFormVindra* w = open({range(address(1), address(5))}, 256, 0, 600);
    ASSERT_TRUE(w);
    const Outcome o = sweep(w);
    ASSERT_EQ(o.rows.size(), 5u);
    std::map<QString, qint64> sentAt;
    for (const Call& call : backend->calls)
        if (call.kind == CallKind::Echo)
            sentAt.emplace(call.address, call.atMs);
    ASSERT_EQ(sentAt.size(), 5u);
    // The fourth is sent at least 100 ms in, after the reply: the fifth 200 ms after it.
    EXPECT_GE(sentAt[address(4)], 100);
    EXPECT_GE(sentAt[address(5)] - sentAt[address(4)], 195);
}

TEST_F(ProbeAheadTest, SilentWhileRepliesAreLostIsAskedOnceMoreAndNamedAtTheEnd) {
    // The socket loses 5 packets while the first address's echo waits, each time: asked once
    // more, it is silent again while packets are lost, and the sweep names it at its end. The
    // third, sent when its step comes, is silent without a loss: asked once, not named.
    backend->echoes[address(1)] = {0, 0, 20, {}, 5};
    backend->echoes[address(2)] = {1, 2, 2};
    backend->echoes[address(3)] = {0, 0, 20};
    TFormVindra* w = open({range(address(1), address(3))}, 1);
    ASSERT_TRUE(w);
    const Outcome o = sweep(w);
    ASSERT_EQ(o.rows.size(), 3u);
    EXPECT_EQ(count(CallKind::Echo, address(1)), 2);
    EXPECT_EQ(count(CallKind::Echo, address(2)), 1);
    EXPECT_EQ(count(CallKind::Echo, address(3)), 1);
    EXPECT_TRUE(o.rows[0].rtt.isEmpty());
    EXPECT_EQ(o.rows[1].rtt, QStringLiteral("2"));
    ASSERT_EQ(dialogs->texts(DialogKind::Error).size(), 1);
    const QString said = dialogs->texts(DialogKind::Error)[0];
    // In the window's language, German here.
    EXPECT_TRUE(said.startsWith(QStringLiteral("10 empfangene Pakete gingen")))
        << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral(": 1 der als still geführten Adressen.")))
        << said.toStdString();
}

TEST_F(ProbeAheadTest, NoLossNoSecondEchoAndNoMessage) {
    backend->echoes[address(2)] = {1, 2, 2};
    TFormVindra* w = open({range(address(1), address(3))}, 4);
    ASSERT_TRUE(w);
    const Outcome o = sweep(w);
    ASSERT_EQ(o.rows.size(), 3u);
    EXPECT_EQ(count(CallKind::Echo), 3);
    EXPECT_TRUE(dialogs->texts(DialogKind::Error).isEmpty());
}
