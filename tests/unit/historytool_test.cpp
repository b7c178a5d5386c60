// vindra-history: merging history files, the report against the window's, and the changes
// between two results files.
#include "HistoryTool.h"
#include "LocalTimes.h"
#include "platform/ini/IniFile.h"
#include "platform/locale/DateTimeText.h"
#include "probing/core/ResultsFile.h"
#include "report/core/Report.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Gives local time, so the instant meant depends on the TZ in effect. A test that changes the zone
// has to call tzset() before building times with this.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Runs the tool in process through history_tool::Run on files in a temporary directory. Zone, date
// format and clock are pinned for each test, so that stored texts, day counts and ISO times come
// out the same on every machine.
class HistoryToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // With UTC a stored local time and its ISO form show the same clock time: 13:00:00 becomes
        // T13:00:00Z. tzset() makes the C library take up the changed variable.
        qputenv("TZ", "UTC");
        tzset();
        // Day first, as in the history files the tests write: 01.02.2003 is the first of February.
        platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
        // The clock captures this fixture, so TearDown has to take it away again before the
        // fixture is destroyed.
        platform::setClock([this] { return now; });
    }
    void TearDown() override {
        platform::setClock({});
        platform::setDateTimeFormat(std::nullopt);
    }

    // Writes the bytes unchanged, without text mode, so the line endings and control characters in
    // a test are exactly those the tool reads. The file is closed on return, and the path can go
    // straight into run().
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    struct Result {
        int status;
        QString out, err;
    };
    // Calls the tool as its command line would, with args starting at the command word and the
    // fixed now in place of the real time.
    Result run(const QStringList& args) {
        Result r;
        QTextStream out(&r.out), err(&r.err);
        r.status = history_tool::Run(args, out, err, now);
        // The streams buffer what is written to them. Without the flushes the strings could still
        // lack text when the result is returned.
        out.flush();
        err.flush();
        return r;
    }

    // address=stored text for every entry, in the merged order.
    static QStringList entries(const history_tool::MergedHistory& m) {
        // Uses the stored text and not a parsed time, so a test also sees which spelling of an
        // instant survived the merge.
        QStringList out;
        for (const auto& e : m.entries)
            out << e.address + QLatin1Char('=') + e.stored;
        return out;
    }

    QTemporaryDir dir;
    // The instant from which day counts are taken. Changing it shifts the expected days in the
    // tests below.
    QDateTime now = at(2003, 6, 15, 12);
};

} // namespace

TEST_F(HistoryToolTest, MergeKeepsTheLatestAnswerInEitherOrder) {
    // Two sites: each knows an address the other does not, both know 10.0.0.2 and 10.0.0.10
    // (one answered later at each), 10.0.0.3 answered at one and never at the other, and
    // 10.0.0.4 stands twice in the desk's file (the first line counts, as for the window).
    const QString desk = file("desk.txt", "[REPORT]\r\n10.0.0.10=01.06.2003 10:00:00\r\n"
                                          "10.0.0.2=01.01.2003 08:00:00\r\n10.0.0.3=\r\n"
                                          "10.0.0.4=02.02.2003 08:00:00\r\n10.0.0.4=\r\n"
                                          "10.0.0.1=05.05.2003 05:05:05\r\n");
    const QString cron = file("cron.txt", "[REPORT]\r\n10.0.0.2=03.01.2003 08:00:00\r\n"
                                          "10.0.0.3=04.04.2003 04:04:04\r\n"
                                          "10.0.0.10=31.05.2003 23:00:00\r\n"
                                          "192.168.1.1=\r\n");
    const QStringList expected{"10.0.0.1=05.05.2003 05:05:05",  "10.0.0.2=03.01.2003 08:00:00",
                               "10.0.0.3=04.04.2003 04:04:04",  "10.0.0.4=02.02.2003 08:00:00",
                               "10.0.0.10=01.06.2003 10:00:00", "192.168.1.1="};
    EXPECT_EQ(entries(history_tool::MergeHistories({desk, cron})), expected);
    EXPECT_EQ(entries(history_tool::MergeHistories({cron, desk})), expected);
    // A file given twice changes nothing.
    EXPECT_EQ(entries(history_tool::MergeHistories({desk, cron, desk})), expected);
    // Swaps the files and also spells the option both ways, so "--days 0" and "--days=0" have to
    // mean the same.
    EXPECT_EQ(run({"report", "--never", "--days", "0", desk, cron}).out,
              run({"report", "--never", "--days=0", cron, desk}).out);
}

TEST_F(HistoryToolTest, EqualInstantsInOtherTextsMergeTheSameInEitherOrder) {
    // One instant written with and without leading zeros: whichever file comes first, one text.
    const QString a = file("a.txt", "[REPORT]\r\n10.0.0.1=01.02.2003 08:00:00\r\n");
    const QString b = file("b.txt", "[REPORT]\r\n10.0.0.1=1.2.2003 8:00:00\r\n");
    // Equality alone would also hold if both merges picked the wrong text, so the check after it
    // pins which one is kept: "01.02." sorts before "1.2." because 0 comes before 1.
    EXPECT_EQ(entries(history_tool::MergeHistories({a, b})),
              entries(history_tool::MergeHistories({b, a})));
    // The smaller text wins.
    EXPECT_EQ(entries(history_tool::MergeHistories({b, a})),
              QStringList{"10.0.0.1=01.02.2003 08:00:00"});
}

TEST_F(HistoryToolTest, ReportListsTheAddressesOfTheWindowsReport) {
    // The ages lie close around the limits of the filters below: just over and exactly 60 days,
    // and just over one day. The 97 days are the oldest answer, so a limit of 100 without the
    // never answered leaves nothing to list.
    const QByteArray history = "[REPORT]\r\n"
                               "192.168.0.20=10.03.2003 10:00:00\r\n" // 97 days
                               "10.0.0.3=\r\n"                        // never
                               "10.0.0.1=16.04.2003 11:59:00\r\n"     // 60 days and a minute
                               "10.0.0.5=16.04.2003 12:00:00\r\n"     // exactly 60 days
                               "10.0.0.2=15.06.2003 11:00:00\r\n"     // an hour
                               "172.16.0.1=14.06.2003 11:59:59\r\n";  // a day and a second
    const QString path = file("history.txt", history);
    for (const ReportFilter& filter :
         {ReportFilter{60, false, true}, ReportFilter{60, true, true}, ReportFilter{1, true, true},
          ReportFilter{100, false, true}, ReportFilter{0, true, true}}) {
        SCOPED_TRACE(testing::Message() << filter.days << (filter.neverAnswered ? " never" : ""));
        // Sets, because only the choice of addresses has to agree with the window. The order and
        // the layout of the lines differ between the two.
        QSet<QString> window;
        // Gets the same file, now and filter as the tool's run, and each line it hands over starts
        // with the address, up to the first space.
        GenerateReport(path, now, filter, [&](const QString& line) {
            window.insert(line.section(QLatin1Char(' '), 0, 0));
        });
        QStringList args{"report", "--format", "csv", "--days", QString::number(filter.days)};
        if (filter.neverAnswered)
            args << "--never";
        // The shift appends the path to args and returns the list, so the file follows the
        // options.
        const Result r = run(args << path);
        QStringList lines = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // takeFirst() needs a non-empty list, hence the fatal check. The header row is expected
        // even when no address qualifies.
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.takeFirst(), "address,last_answer,days_since");
        QSet<QString> tool;
        for (const QString& line : lines)
            tool.insert(line.section(QLatin1Char(','), 0, 0));
        EXPECT_EQ(tool, window);
        // An empty report is told apart by its status alone: NothingFound is no error, and the
        // error text stays empty in both cases.
        EXPECT_EQ(r.status, window.isEmpty() ? history_tool::NothingFound : history_tool::Listed);
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

TEST_F(HistoryToolTest, ReportTextGivesTheIsoTimeAndTheDaysSince) {
    // The entries are out of address order in the file and sorted in the output. From 15.04. 13:00
    // to 15.06. 12:00 is one hour short of 61 days, so 60 are shown; 14.06. 11:00 is 25 hours ago
    // and gives the singular "1 day".
    const QString path = file("h.txt", "[REPORT]\r\n10.0.0.9=15.04.2003 13:00:00\r\n"
                                       "10.0.0.3=\r\n10.0.0.4=14.06.2003 11:00:00\r\n");
    const Result text = run({"report", "--never", "--days", "1", path});
    EXPECT_EQ(text.out, "10.0.0.3  never answered\n"
                        "10.0.0.4  last answer 2003-06-14T11:00:00Z, 1 day ago\n"
                        "10.0.0.9  last answer 2003-04-15T13:00:00Z, 60 days ago\n");
    // The oldest answer is 60 days old and --never is not given, so a limit of 61 leaves all three
    // out. The output is still a valid, empty JSON array; simplified() folds its line breaks into
    // single spaces.
    const Result json = run({"report", "--format=json", "--days", "61", path});
    EXPECT_EQ(json.status, history_tool::NothingFound);
    EXPECT_EQ(json.out.simplified(), "[ ]");
}

TEST_F(HistoryToolTest, ErrorsNameFileAndLineAndExitTwo) {
    const QString path = file("h.txt", "; written by hand\r\n[REPORT]\r\n"
                                       "10.0.0.1=01.01.2003 08:00:00\r\n"
                                       "10.0.0.2=yesterday\r\n"
                                       "10.0.0.2=tomorrow\r\n10.0.0.1=someday\r\n");
    const Result r = run({"report", path});
    // A key's first line counts, so the error names it, and the lines repeating a key none.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    // One unreadable value is enough for Failure, even though the readable address is listed.
    EXPECT_EQ(r.status, history_tool::Failure);
    // The other addresses are still listed, as in the window.
    EXPECT_TRUE(r.out.startsWith("10.0.0.1  last answer")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(path + ":4: the last answer \"yesterday\" of 10.0.0.2"))
        << r.err.toStdString();

    const Result missing = run({"report", dir.filePath("absent.txt")});
    EXPECT_EQ(missing.status, history_tool::Failure);
    EXPECT_TRUE(missing.err.contains("absent.txt: no such file")) << missing.err.toStdString();

    // In turn: no command, an unknown command, no file, a negative number of days, an option
    // without its value, an unknown format, and changes with one file instead of two.
    for (const QStringList& bad :
         {QStringList{}, QStringList{"sort", path}, QStringList{"report"},
          QStringList{"report", "--days", "-1", path}, QStringList{"report", "--days"},
          QStringList{"report", "--format", "xml", path}, QStringList{"changes", path}}) {
        SCOPED_TRACE(bad.join(' ').toStdString());
        const Result u = run(bad);
        EXPECT_EQ(u.status, history_tool::Failure);
        EXPECT_TRUE(u.err.startsWith("vindra-history: ")) << u.err.toStdString();
    }
}

TEST_F(HistoryToolTest, ChangesBetweenTwoResultsFiles) {
    // The last name holds a comma and is therefore quoted. It has to come back without quotes in
    // the text output and quoted again in the CSV.
    const QString old =
        file("old.csv", "address,status,response_ms,name,answer_time,last_answer_before\r\n"
                        "10.0.0.1,answered,1,one.lan,2003-06-14T10:00:00Z,\r\n"
                        "10.0.0.2,answered,2,two.lan,2003-06-14T10:00:01Z,\r\n"
                        "10.0.0.3,silent,,,,2003-01-01T08:00:00Z\r\n"
                        "10.0.0.4,answered,3,four.lan,2003-06-14T10:00:02Z,\r\n"
                        "10.0.0.10,answered,1,\"ten, the lab\",2003-06-14T10:00:03Z,\r\n");
    // NEW as JSON lines: 10.0.0.2 went quiet, 10.0.0.3 came back, 10.0.0.4 was renamed,
    // 10.0.0.5 is new to the sweep, 10.0.0.10 is not probed any more.
    const QString fresh = file(
        "new.jsonl",
        "{\"address\":\"10.0.0.1\",\"status\":\"answered\",\"response_ms\":1,\"name\":\"ONE.lan\","
        "\"answer_time\":\"2003-06-15T10:00:00Z\",\"last_answer_before\":null}\n"
        "{\"address\":\"10.0.0.2\",\"status\":\"silent\",\"response_ms\":null,\"name\":\"two.lan\","
        "\"answer_time\":null,\"last_answer_before\":\"2003-06-14T10:00:01Z\"}\n"
        "{\"address\":\"10.0.0.3\",\"status\":\"answered\",\"response_ms\":4,\"name\":\"\","
        "\"answer_time\":\"2003-06-15T10:00:02Z\",\"last_answer_before\":null}\n"
        "{\"address\":\"10.0.0.4\",\"status\":\"answered\",\"response_ms\":3,\"name\":\"vier.lan\","
        "\"answer_time\":\"2003-06-15T10:00:03Z\",\"last_answer_before\":null}\n"
        "{\"address\":\"10.0.0.5\",\"status\":\"answered\",\"response_ms\":9,\"name\":\"five.lan\","
        "\"answer_time\":\"2003-06-15T10:00:04Z\",\"last_answer_before\":null}\n");
    // The two files are in different formats on purpose: each is read by its own ending, and the
    // comparison works on the rows, not on the text.
    const Result r = run({"changes", old, fresh});
    EXPECT_EQ(r.status, history_tool::Listed);
    EXPECT_EQ(r.out, "gone  10.0.0.2  two.lan\n"
                     "new   10.0.0.3\n"
                     "name  10.0.0.4  four.lan -> vier.lan\n"
                     "new   10.0.0.5  five.lan\n"
                     "gone  10.0.0.10  ten, the lab\n");
    // A gone record fills only the old name; the new name and both MAC columns stay empty.
    const Result csv = run({"changes", "--format", "csv", old, fresh});
    EXPECT_TRUE(csv.out.contains("gone,10.0.0.10,\"ten, the lab\",,,\r\n"))
        << csv.out.toStdString();
    // Nothing changed: exit 1.
    EXPECT_EQ(run({"changes", old, old}).status, history_tool::NothingFound);
}

// A host present without an echo answer counts as answering; a machine replaced on an address
// shows as its MAC changing, where both sweeps saw one.
TEST_F(HistoryToolTest, ChangesCountPresentHostsAndSeeAReplacedMachine) {
    // Has three columns more than the header in the test before, seen_by, mac and vendor. Both
    // forms are read, and the MAC comparison needs this one.
    const QString header =
        "address,status,response_ms,name,answer_time,last_answer_before,seen_by,mac,vendor\r\n";
    const QString old =
        file("old.csv",
             (header + "10.0.0.1,answered,1,,2003-06-14T10:00:00Z,,echo,00:00:5e:00:53:01,\r\n"
                       "10.0.0.2,present,,,2003-06-14T10:00:00Z,,arp,00:00:5e:00:53:02,\r\n"
                       "10.0.0.3,silent,,,,,,,\r\n"
                       "10.0.0.4,answered,1,,2003-06-14T10:00:00Z,,echo,00:00:5e:00:53:04,\r\n"
                       "10.0.0.7,answered,1,,2003-06-14T10:00:00Z,,echo,00:00:5e:00:53:07,\r\n")
                 .toUtf8());
    const QString fresh =
        file("new.csv",
             (header + "10.0.0.1,present,,,2003-06-15T10:00:00Z,,arp,00:00:5E:00:53:01,\r\n"
                       "10.0.0.2,answered,1,,2003-06-15T10:00:00Z,,echo,00:00:5e:00:53:02,\r\n"
                       "10.0.0.3,present,,,2003-06-15T10:00:00Z,,tcp:445,,\r\n"
                       "10.0.0.4,absent,,,,,,,\r\n"
                       "10.0.0.7,answered,1,,2003-06-15T10:00:00Z,,echo,00:00:5e:00:53:77,\r\n")
                 .toUtf8());
    const Result r = run({"changes", old, fresh});
    EXPECT_EQ(r.status, history_tool::Listed);
    EXPECT_EQ(r.out, "new   10.0.0.3\n"
                     "gone  10.0.0.4\n"
                     "mac   10.0.0.7  00:00:5e:00:53:07 -> 00:00:5e:00:53:77\n");
    const Result csv = run({"changes", "--format", "csv", old, fresh});
    EXPECT_TRUE(csv.out.contains("mac,10.0.0.7,,,00:00:5e:00:53:07,00:00:5e:00:53:77\r\n"))
        << csv.out.toStdString();
}

TEST_F(HistoryToolTest, ChangesNameTheLineOfAResultsRowThatDoesNotRead) {
    const QString header = "address,status,response_ms,name,answer_time,last_answer_before\r\n";
    // A header without rows is a valid results file, so a failure below can only come from the
    // second file.
    const QString good = file("good.csv", header.toUtf8());
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    const Case cases[] = {
        {"bad.csv", "address,status\r\n", "bad.csv:1: the header row is not"},
        {"short.csv", header.toUtf8() + "10.0.0.1,answered\r\n", "short.csv:2: 2 columns, not 6"},
        {"status.csv", header.toUtf8() + "10.0.0.1,up,1,,,\r\n",
         "status.csv:2: unknown status \"up\""},
        {"time.csv",
         header.toUtf8() + "10.0.0.1,silent,,\"a\r\nb\",,\r\n10.0.0.2,silent,,,then,\r\n",
         "time.csv:4: answer_time \"then\" is no ISO 8601"},
        {"quote.csv", header.toUtf8() + "10.0.0.1,silent,,\"open,,\r\n",
         "quote.csv:2: a quoted field is never closed"},
        {"bad.jsonl", "{\"address\":\"10.0.0.1\"}\n{", "bad.jsonl:1: no \"status\""},
        {"results.txt", "", "results.txt: a results file ends in .csv or .jsonl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run({"changes", good, file(c.name, c.bytes)});
        EXPECT_EQ(r.status, history_tool::Failure);
        EXPECT_TRUE(r.err.contains(c.error)) << r.err.toStdString();
    }
}

// Part days are dropped, not rounded: 16.04. 13:00 is 59 days and 23 hours back and counts 59, and
// one second short of a full day counts 0.
TEST_F(HistoryToolTest, DaysSinceCountsWholeDaysInLocalClockTime) {
    // Now is 15.06.2003 12:00:00.
    const struct {
        QDateTime then;
        qint64 days;
    } cases[] = {{at(2003, 4, 16, 12), 60},      {at(2003, 4, 16, 11, 59), 60},
                 {at(2003, 4, 16, 13), 59},      {at(2003, 6, 15, 12), 0},
                 {at(2003, 6, 14, 12, 0, 1), 0}, {at(2003, 6, 14, 12), 1},
                 {at(2002, 6, 15, 12), 365}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(history_tool::DaysSince(c.then.toMSecsSinceEpoch(), now), c.days);
    }
}

// Compares LocalTimes with the slower plain way, IsoDateTime and DaysSince on each instant, which
// serves as the reference.
TEST_F(HistoryToolTest, LocalTimesGiveWhatQDateTimeGivesAroundEveryChangeOfTheOffset) {
    // Instants every 7 minutes 13 seconds over two years, through the changes of zones with
    // daylight saving, half-hour offsets and none; now in summer and in winter.
    for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns", "UTC"}) {
        // The zone has to be set before at() is called below, since the range and both values of
        // now are local times of that zone.
        qputenv("TZ", zone);
        tzset();
        // Hides the fixture's now on purpose: each one is built anew in the current zone, once
        // under summer time in the north and once under winter time, with the seasons swapped in
        // the south.
        for (const QDateTime& now : {at(2003, 6, 15, 12), at(2003, 12, 24, 0, 30)}) {
            SCOPED_TRACE(testing::Message() << zone << " " << now.toString().toStdString());
            history_tool::LocalTimes times(now);
            int wrong = 0;
            // The 730 days cover 2002 and 2003, so instants later than now are compared as well.
            const qint64 from = at(2002, 1, 1).toMSecsSinceEpoch();
            // 433000 ms are 7 minutes 13 seconds. The step does not divide an hour, so the
            // instants fall on changing minutes and seconds around each change of the offset.
            for (qint64 ms = from; ms < from + qint64(730) * 86400000; ms += 433000) {
                const QString iso = IsoDateTime(QDateTime::fromMSecsSinceEpoch(ms));
                const qint64 days = history_tool::DaysSince(ms, now);
                if (times.iso(ms) != iso || times.daysSince(ms) != days) {
                    // Reports only the first four differences of a run; a systematic error would
                    // otherwise print many thousands of lines.
                    if (++wrong < 5)
                        ADD_FAILURE() << times.iso(ms).toStdString() << " " << times.daysSince(ms)
                                      << " against " << iso.toStdString() << " " << days;
                }
            }
        }
    }
    // TearDown leaves TZ alone, so the zone is put back here for whatever runs later in the same
    // process.
    qputenv("TZ", "UTC");
    tzset();
}

TEST_F(HistoryToolTest, AFileReadPieceByPieceGivesTheEntriesOfTheIniService) {
    // Larger than a piece, with lines of every ending across the pieces' boundaries, a byte
    // order mark, keys that are no address as the sweep writes it, keys met twice and a second
    // section of the name.
    QByteArray bytes = "\xEF\xBB\xBF[report]\r\n";
    const char* endings[] = {"\r\n", "\n", "\r"};
    // Spreads i over the last three octets, so no address repeats within the loop: 70001 gives
    // 10.1.17.113. Every fifth value is empty, the others take their hour from the last digit of
    // i, and the line ending changes with each line.
    for (int i = 0; i < 300000; ++i) {
        const int octet = i % 256;
        bytes += QByteArray("10.") + QByteArray::number(i / 65536) + '.' +
                 QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(octet) + '=' +
                 (i % 5 ? "01.02.2003 0" + QByteArray::number(i % 10) + ":00:00" : QByteArray()) +
                 endings[i % 3];
        if (i % 50000 == 7)
            bytes += "010.0.0.7=03.03.2003 00:00:00\r\nRouter = \"04.04.2003 00:00:00\"\r\n"
                     "10.0.0.1=05.05.2003 00:00:00\r\n; comment\r\n";
    }
    bytes += "[other]\r\n10.9.9.9=06.06.2003 00:00:00\r\n[REPORT]\r\n10.9.9.8=\r\n";
    const QString path = file("big.txt", bytes);
    QStringList expected;
    std::vector<std::pair<QString, QString>> pairs;
    // The expectation is whatever IniFile makes of the same bytes, so the reading in pieces is
    // held to its rules for repeated keys, quotes, comments and a section that appears twice.
    for (const auto& [key, value] : platform::IniFile(path).readSectionValues("REPORT"))
        pairs.emplace_back(key, value);
    // A stable sort, so keys that AddressLess ranks as equal stay in the order IniFile gave them.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return history_tool::AddressLess(a.first, b.first);
    });
    for (const auto& [key, value] : pairs)
        expected << key + QLatin1Char('=') + value;
    EXPECT_EQ(entries(history_tool::MergeHistories({path})), expected);
}

// Whatever a file holds, the tool's output and its errors show control characters as the window
// does, one record and one error a line, and a huge stored value is cut with its length said.
TEST_F(HistoryToolTest, OutputAndErrorsShowControlCharactersOneRecordALine) {
    const QString header = "address,status,response_ms,name,answer_time,last_answer_before\r\n";
    // The key holds a terminal's clear-screen sequence and a bell, the second value a sequence
    // that sets a window title, and the third is 1048576 digits long.
    const QString history =
        file("h.txt", "[REPORT]\r\nhost\x1b[2J\a=\r\n10.0.0.2=x\x1b]0;title\a\r\n10.0.0.3=" +
                          QByteArray(1 << 20, '9') + "\r\n");
    const QStringList historyErrors{
        QStringLiteral(":3: the last answer \"x\\x1B]0;title\\x07\" of 10.0.0.2"),
        QStringLiteral(":4: the last answer \"") + QString(120, QLatin1Char('9')) +
            QStringLiteral("... (1048576 characters in all)\" of 10.0.0.3")};
    const QString old = file("old.csv", header.toUtf8() + "10.0.0.1,answered,1,one,,\r\n");
    // The quoted name contains a line break and then text shaped like a gone record. It has to
    // stay part of the one name record, with the break shown as \x0D\x0A.
    const QString forged =
        file("new.csv",
             header.toUtf8() + "10.0.0.1,answered,1,\"one\r\ngone  10.0.0.99  forged\",,\r\n");
    const struct {
        const char* name;
        QStringList args;
        QString out;     // what the output holds; empty: only that each line is a record
        QStringList err; // what the errors hold, in this order
    } cases[] = {
        {"report as text",
         {"report", "--never", history},
         QStringLiteral("host\\x1B[2J\\x07  never answered\n"),
         historyErrors},
        {"report as CSV",
         {"report", "--never", "--format=csv", history},
         QStringLiteral("address,last_answer,days_since\r\nhost\\x1B[2J\\x07,,\r\n"),
         historyErrors},
        {"changes as text",
         {"changes", old, forged},
         QStringLiteral("name  10.0.0.1  one -> one\\x0D\\x0Agone  10.0.0.99  forged\n"),
         {}},
        {"changes as CSV",
         {"changes", "--format", "csv", old, forged},
         QStringLiteral("change,address,old_name,new_name,old_mac,new_mac\r\n"
                        "name,10.0.0.1,one,one\\x0D\\x0Agone  10.0.0.99  forged,,\r\n"),
         {}},
        {"a file name with a line break",
         {"report", dir.filePath("a\nb\x1b.txt")},
         QString(),
         {QStringLiteral("a\\x0Ab\\x1B.txt: no such file")}},
        {"an option's value",
         {"report", "--format", "x\r\n\x1b" + QString(300, 'z'), history},
         QString(),
         {QStringLiteral("not \"x\\x0D\\x0A\\x1B") + QString(116, QLatin1Char('z')) +
          QStringLiteral("... (304 characters in all)\"")}},
    };
    // The limit of 120 counts characters before they are escaped: in the last case x, CR, LF and
    // ESC take four, which leaves 116 of the 300 z, and the stated length is 304.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.args);
        // Compared whole, so an empty expectation means that nothing may be printed.
        EXPECT_EQ(r.out.toStdString(), c.out.toStdString());
        // One line each, and nothing a terminal would act on.
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Fatal, because the loop below reads c.err by the index of the line.
        ASSERT_EQ(lines.size(), c.err.size()) << r.err.left(2000).toStdString();
        for (int i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].startsWith(QLatin1String("vindra-history: ")));
            EXPECT_TRUE(lines[i].contains(c.err[i])) << lines[i].left(2000).toStdString();
            // Bounds the whole line and not just the quoted value, so a huge input cannot flood
            // the terminal by another way.
            EXPECT_LT(lines[i].size(), 1000);
        }
        // Line feed and carriage return are let through because records and CSV rows end with
        // them; a tab would fail.
        for (const QString& text : {r.out, r.err})
            for (const QChar ch : text)
                EXPECT_TRUE(ch == QLatin1Char('\n') || ch == QLatin1Char('\r') ||
                            ch.unicode() >= 0x20)
                    << "raw control character " << ch.unicode();
    }
}

TEST_F(HistoryToolTest, JsonComesItemByItemAsTheWholeDocumentWouldShowIt) {
    // The quotes in the last key have to be escaped in the JSON for the output to parse at all.
    const QString path = file("history.txt", "[REPORT]\r\n10.0.0.2=01.01.2003 08:00:00\r\n"
                                             "10.0.0.1=\r\nrouter \"a\"=\r\n");
    for (const QStringList& extra :
         {QStringList{"--never"}, QStringList{}, QStringList{"--days", "9999"}}) {
        const Result r = run(QStringList{"report", "--format", "json"} + extra + QStringList{path});
        const QJsonDocument document = QJsonDocument::fromJson(r.out.toUtf8());
        ASSERT_TRUE(document.isArray()) << r.out.toStdString();
        // Parsing the output and writing it again with Qt has to give the same text, which pins
        // the indentation, the order of the keys and the commas between items, also for an empty
        // array.
        EXPECT_EQ(r.out, QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
        // --never adds the two entries without an answer to the one of 165 days ago, which gives
        // 3. Without options only the old answer is listed, and no answer is 9999 days old. The
        // empty list is tested first, so extra[0] is read only when it exists.
        EXPECT_EQ(document.array().size(), extra.isEmpty() ? 1 : extra[0] == "--never" ? 3 : 0);
    }
}
