// The result rows: what a row gives back, and how the view hears of new rows.
#include "probing/core/ResultModel.h"

#include "platform/locale/DateTimeText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One rowsInserted signal as the slot saw it. Both row numbers are inclusive, and rowCountThen is
// read inside the slot, so it shows whether the new rows were already counted when the signal went
// out.
struct Insertion {
    int first, last, rowCountThen;
};

// A step's row with nothing stored before; the response as the sweep takes it: digits as
// QString::number writes them are a round trip, any other text is kept.
StepResult step(quint32 address, const QString& response = {}, const QString& name = {},
                StepStatus status = StepStatus::Silent) {
    StepResult s;
    s.address = address;
    s.status = status;
    bool number = false;
    const uint rtt = response.toUInt(&number);
    if (number && response == QString::number(rtt))
        s.rttMs = rtt;
    else
        s.responseText = response;
    s.name = name;
    return s;
}

// Runs the event loop in slices of up to 5 ms until done() holds or ms have passed, which lets the
// model's timer fire. A timeout is not reported, so callers check the state afterwards; a
// predicate that stays false makes this a plain wait.
void waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(ResultModel, RowsGiveBackTheTextsTheyWereGiven) {
    struct Case {
        const char* name;
        quint32 address;
        QString response, dnsName, lastAnswer; // the last answer: a stored text
        StepStatus status;
        QString addressText;
    };
    const std::vector<Case> cases = {
        {"answering", 0x7f000001, "0", "one.test", "07.03.2025 14:05:09", StepStatus::Answered,
         "127.0.0.1"},
        {"large time", 0xc0a80aff, "4294967295", "", "", StepStatus::Answered, "192.168.10.255"},
        {"unknown host", 0x0a000000, "Unknown Host", "", "", StepStatus::SilentNamed, "10.0.0.0"},
        {"silent, named", 0xffffffff, "", "x.tëst", "gestern", StepStatus::SilentNamed,
         "255.255.255.255"},
        {"leading zero kept", 0x00000000, "007", "", "3/5/25 21:07:08", StepStatus::Silent,
         "0.0.0.0"},
        {"sign kept", 0x01020304, "+5", "", "", StepStatus::Silent, "1.2.3.4"},
        {"too large kept", 0x01020304, "4294967296", "", "", StepStatus::Silent, "1.2.3.4"},
        {"same stored text again", 0x01020305, "", "", "3/5/25 21:07:08", StepStatus::Silent,
         "1.2.3.5"},
    };
    ResultModel model;
    for (const Case& c : cases)
        model.append(step(c.address, c.response, c.dnsName, c.status), {c.lastAnswer, {}}, false);
    model.flush();
    ASSERT_EQ(model.rowCount(), int(cases.size()));
    for (int i = 0; i < int(cases.size()); ++i) {
        const Case& c = cases[size_t(i)];
        SCOPED_TRACE(c.name);
        // Without a MAC the last two columns stay empty.
        const QStringList expected{c.addressText, c.response, c.dnsName, c.lastAnswer, "", ""};
        for (int column = 0; column < ResultModel::ColumnCount; ++column) {
            EXPECT_EQ(model.text(i, column), expected[column]);
            EXPECT_EQ(model.index(i, column).data().toString(), expected[column]);
        }
        EXPECT_EQ(model.status(i), qint32(c.status));
        EXPECT_EQ(model.historyRow(i), (HistoryRow{c.addressText, c.lastAnswer}));
    }
}

TEST(ResultModel, LampIsTheOneOfTheRowsStatusInTheFirstColumnOnly) {
    ResultModel model;
    for (int status = 0; status < 4; ++status)
        model.setLamp(status, QStringLiteral("lamp %1").arg(status));
    model.append(step(1, {}, {}, StepStatus::Answered));
    model.append(step(2));
    model.append(step(3, {}, {}, StepStatus::Present));
    model.flush();
    EXPECT_EQ(model.index(0, 0).data(Qt::DecorationRole).toString(), "lamp 2");
    EXPECT_EQ(model.index(1, 0).data(Qt::DecorationRole).toString(), "lamp 0");
    EXPECT_EQ(model.index(2, 0).data(Qt::DecorationRole).toString(), "lamp 3");
    EXPECT_FALSE(model.index(0, 1).data(Qt::DecorationRole).isValid());
}

TEST(ResultModel, RowsHeldAtOnceAndAnnouncedInOneInsertionPerBatch) {
    ResultModel model;
    std::vector<Insertion> seen;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex&, int first, int last) {
                         seen.push_back({first, last, model.rowCount()});
                     });
    for (quint32 i = 0; i < 5; ++i)
        model.append(step(i), {QStringLiteral("t"), {}}, false);
    // Held, and seen by the history, before the view hears of them.
    EXPECT_EQ(model.size(), 5);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.historyRow(4).address, "0.0.0.4");
    waitFor([&] { return !seen.empty(); }, 2000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 0);
    EXPECT_EQ(seen[0].last, 4);
    EXPECT_EQ(seen[0].rowCountThen, 5);

    model.append(step(9));
    model.flush();
    model.flush(); // nothing new: no insertion
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, 5);
    EXPECT_EQ(seen[1].last, 5);

    // A flush came first: the batch's timer announces nothing more.
    waitFor([] { return false; }, 3 * ResultModel::batchPeriodMs(6));
    EXPECT_EQ(seen.size(), 2u);
}

TEST(ResultModel, ClearDropsRowsNotAnnouncedYet) {
    ResultModel model;
    int inserted = 0;
    QObject::connect(
        &model, &QAbstractItemModel::rowsInserted, &model,
        [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    model.append(step(1), {QStringLiteral("a"), {}}, false);
    model.append(step(2), {QStringLiteral("b"), {}}, false);
    model.clear();
    EXPECT_EQ(model.size(), 0);
    waitFor([] { return false; }, 3 * ResultModel::batchPeriodMs(2));
    EXPECT_EQ(inserted, 0);
    model.append(step(3, {}, QStringLiteral("n"), StepStatus::SilentNamed),
                 {QStringLiteral("b"), {}}, false);
    model.flush();
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(model.text(0, ResultModel::LastAnswerColumn), "b");
    EXPECT_EQ(model.text(0, ResultModel::NameColumn), "n");
}

TEST(ResultModel, RowsWaitUnannouncedWhileNoViewShowsThem) {
    ResultModel model;
    std::vector<Insertion> seen;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex&, int first, int last) {
                         seen.push_back({first, last, model.rowCount()});
                     });
    model.setShown(false);
    for (quint32 i = 0; i < 5; ++i)
        model.append(step(i));
    waitFor([] { return false; }, 3 * ResultModel::batchPeriodMs(5));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(model.size(), 5); // held, and seen by the history, all the same
    // Shown: all at once, in one insertion.
    model.setShown(true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 0);
    EXPECT_EQ(seen[0].last, 4);
    // From then on in batches again.
    model.append(step(5));
    waitFor([&] { return seen.size() > 1; }, 2000);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, 5);
}

TEST(ResultModel, BatchPeriodGrowsWithTheList) {
    // The period stays flat up to 10000 rows at least; at 1 << 20 (1048576) rows it must be more
    // than ten times as long.
    EXPECT_EQ(ResultModel::batchPeriodMs(0), ResultModel::batchPeriodMs(10000));
    EXPECT_GT(ResultModel::batchPeriodMs(1 << 20), 10 * ResultModel::batchPeriodMs(0));
}

// What the second look found: the response column says how a host without an echo answer was
// seen, its last answer is the step's, and the machine behind an answer has its MAC and maker;
// the results rows carry all of it.
TEST(ResultModel, SecondLookRowsShowHowAndWhoAnswered) {
    QTemporaryDir makers;
    ASSERT_TRUE(makers.isValid());
    QFile oui(makers.filePath("oui.csv"));
    ASSERT_TRUE(oui.open(QIODevice::WriteOnly));
    oui.write("Registry,Assignment,Organization Name,Organization Address\nMA-L,00005E,Doc "
              "Maker,x\n");
    oui.close();
    const qint64 at = QDateTime(QDate(2026, 12, 25), QTime(9, 41, 7)).toMSecsSinceEpoch();
    const auto seen = [&](quint32 address, StepStatus status, SeenBy by, quint16 port,
                          std::optional<std::array<quint8, 6>> mac, bool absent = false) {
        StepResult s = step(address, status == StepStatus::Answered ? "1" : "", {}, status);
        s.seenBy = by;
        s.tcpPort = port;
        s.mac = mac;
        s.absent = absent;
        if (status == StepStatus::Answered || status == StepStatus::Present)
            s.answeredMs = at;
        return s;
    };
    const std::array<quint8, 6> doc{0x00, 0x00, 0x5e, 0x00, 0x53, 0x12};
    const std::array<quint8, 6> local{0x02, 0x00, 0x5e, 0x00, 0x53, 0x14};
    const std::array<quint8, 6> unknown{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const QString when = platform::dateTimeToText(at);
    const struct {
        const char* name;
        StepResult step;
        QStringList cells;   // response, last answer, MAC, maker
        QStringList results; // status, seen_by, mac, vendor
    } cases[] = {
        {"echo answer",
         seen(1, StepStatus::Answered, SeenBy::Echo, 0, doc),
         {"1", when, "00:00:5e:00:53:12", "Doc Maker"},
         {"answered", "echo", "00:00:5e:00:53:12", "Doc Maker"}},
        {"neighbour",
         seen(2, StepStatus::Present, SeenBy::Arp, 0, local),
         {"ARP", when, "02:00:5e:00:53:14", "(locally administered)"},
         {"present", "arp", "02:00:5e:00:53:14", "(locally administered)"}},
        {"tcp off the link",
         seen(3, StepStatus::Present, SeenBy::Tcp, 445, std::nullopt),
         {"TCP 445", when, "", ""},
         {"present", "tcp:445", "", ""}},
        {"maker unknown",
         seen(4, StepStatus::Present, SeenBy::Arp, 0, unknown),
         {"ARP", when, "00:11:22:33:44:55", ""},
         {"present", "arp", "00:11:22:33:44:55", ""}},
        {"absent",
         seen(5, StepStatus::Silent, SeenBy::None, 0, std::nullopt, true),
         {"", "", "", ""},
         {"absent", "", "", ""}},
        {"silent",
         seen(6, StepStatus::Silent, SeenBy::None, 0, std::nullopt),
         {"", "", "", ""},
         {"silent", "", "", ""}},
    };
    ResultModel model(nullptr, makers.path());
    for (const auto& c : cases)
        model.append(c.step);
    model.flush();
    const std::vector<ResultRecord> records = model.records();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ((QStringList{model.text(i, ResultModel::ResponseColumn),
                               model.text(i, ResultModel::LastAnswerColumn),
                               model.text(i, ResultModel::MacColumn),
                               model.text(i, ResultModel::VendorColumn)}),
                  c.cells);
        const ResultRecord& r = records[size_t(i)];
        EXPECT_EQ((QStringList{ProbeStatusText(r.status), r.seenBy, r.mac, r.vendor}), c.results);
        // A present host's answer is the step's, in the history as in the list.
        EXPECT_EQ(model.historyRow(i).lastAnswer, c.cells[1]);
    }
    // The MAC sorts as a number, the maker as a text.
    EXPECT_EQ(model.sortKey(0, ResultModel::MacColumn), QVariant(qint64(0x00005e005312)));
    EXPECT_EQ(model.sortKey(0, ResultModel::VendorColumn), QVariant(QString("Doc Maker")));
    EXPECT_FALSE(model.sortKey(4, ResultModel::MacColumn).isValid());
}

// A step's answer stays an instant: the list and the history make its text in the current
// format, also for answers of one second (made once for the history) and at midnight, where
// only a whole second leaves the time out.
TEST(ResultModel, AnswerInstantsGiveTheirTextsInTheFormatOfTheMoment) {
    platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
    const qint64 midnight = QDateTime(QDate(2025, 3, 7), QTime(0, 0)).toMSecsSinceEpoch();
    const struct {
        const char* what;
        qint64 ms;
        const char* text;
    } cases[] = {
        {"midnight, a whole second", midnight, "07.03.2025"},
        {"half a second later", midnight + 500, "07.03.2025 00:00:00"},
        {"the same second again", midnight + 700, "07.03.2025 00:00:00"},
        {"back to the whole second", midnight, "07.03.2025"},
        {"the next second", midnight + 1000, "07.03.2025 00:00:01"},
    };
    ResultModel model;
    for (const auto& c : cases) {
        StepResult s = step(0x0a000001, QStringLiteral("1"), {}, StepStatus::Answered);
        s.answeredMs = c.ms;
        model.append(s);
    }
    for (int i = 0; i < model.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(model.historyRow(i).lastAnswer, QString::fromLatin1(cases[i].text));
        EXPECT_EQ(model.text(i, ResultModel::LastAnswerColumn), QString::fromLatin1(cases[i].text));
        EXPECT_EQ(model.lastAnswerMs(i), cases[i].ms);
    }
    // Drawn after the format changed, the list shows the new one.
    platform::setDateTimeFormat(platform::DateTimeFormat{"%Y-%m-%d", "%H.%M.%S"});
    EXPECT_EQ(model.text(4, ResultModel::LastAnswerColumn), "2025-03-07 00.00.01");
    platform::setDateTimeFormat(std::nullopt);
}
