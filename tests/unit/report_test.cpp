// Report lines from the answer history file, the report file's bytes and the viewer's text.
#include "module/core/ModuleState.h"
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "report/core/HistoryFileText.h"
#include "report/core/Report.h"
#include "report/core/ReportFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The result is local time under the zone in force, so a test that changes the zone must do so
// before it calls this.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// The process's time zone for one scope; tzset makes the C library (and Qt's local time) see it.
class TimeZone {
  public:
    // The old value is saved before the variable is overwritten. Scopes may nest: a test's own
    // zone gives way to the fixture's UTC first, and the fixture's then to the original one.
    explicit TimeZone(const char* zone)
        : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZone() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

  private:
    // Tells an unset variable from an empty one, which look alike in old_.
    bool had_;
    QByteArray old_;
};

// Clock, date format and zone are fixed so that the expected lines do not depend on the machine.
// The zone is a member and therefore already holds when SetUp builds its date.
class ReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
        setNow(at(2003, 6, 15, 12));
    }
    // Clock and format are process-wide, so they are handed back here for the tests that follow.
    void TearDown() override {
        platform::setClock({});
        platform::setDateTimeFormat(std::nullopt);
    }

    void setNow(const QDateTime& now) {
        // The time is copied into the function, which is called long after the argument is gone;
        // the clock stands still until the next setNow.
        platform::setClock([now] { return now; });
    }

    // The same file is emptied and rewritten on each call, so a loop must finish with one case
    // before it writes the next. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    QString history(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("history.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // When GenerateReport throws, the lines collected here are lost with the exception; a test
    // that needs them calls GenerateReport itself.
    QStringList generate(const QString& path, const ReportFilter& filter) {
        QStringList lines;
        GenerateReport(path, platform::currentDateTime(), filter,
                       [&lines](const QString& line) { lines << line; });
        return lines;
    }

    QTemporaryDir dir;
    TimeZone zone{"UTC"};
};

// The three parts are the number of days, whether addresses that never answered are listed, and
// whether the texts are English.
const ReportFilter german60{60, false, false};
const ReportFilter german60Never{60, true, false};

// The value is the text stored after the equals sign; an empty one stands for an address that
// never answered.
struct DayCase {
    const char* name;
    const char* value;
    ReportFilter filter;
    QStringList expected;
};

TEST_F(ReportTest, DayTestAndNeverAnswered) {
    // Now is 15.06.2003 12:00:00.
    const DayCase cases[] = {
        {"61 days",
         "15.04.2003 12:00:00",
         german60,
         {"10.0.0.9 - letzte Antwort am 15.04.2003 12:00:00"}},
        {"60 days and a minute",
         "16.04.2003 11:59:00",
         german60,
         {"10.0.0.9 - letzte Antwort am 16.04.2003 11:59:00"}},
        {"exactly 60 days", "16.04.2003 12:00:00", german60, {}},
        {"59 days 23 hours", "16.04.2003 13:00:00", german60, {}},
        {"59 days", "17.04.2003 12:00:00", german60, {}},
        {"date only is midnight",
         "16.04.2003",
         german60,
         {"10.0.0.9 - letzte Antwort am 16.04.2003"}},
        {"one day and a second",
         "14.06.2003 11:59:59",
         {1, false, false},
         {"10.0.0.9 - letzte Antwort am 14.06.2003 11:59:59"}},
        {"exactly one day", "14.06.2003 12:00:00", {1, false, false}, {}},
        {"100 days",
         "06.03.2003 11:00:00",
         {100, false, false},
         {"10.0.0.9 - letzte Antwort am 06.03.2003 11:00:00"}},
        {"silent entry with the box ticked",
         "15.04.2003 12:00:00",
         german60Never,
         {"10.0.0.9 - letzte Antwort am 15.04.2003 12:00:00"}},
        {"never answered, box cleared", "", german60, {}},
        {"never answered, box ticked", "", german60Never, {"10.0.0.9 - wurde noch nie benutzt"}},
        {"never answered, box ticked, one day",
         "",
         {1, true, false},
         {"10.0.0.9 - wurde noch nie benutzt"}},
        // Read back under the pinned format, copied as stored, not as it would be written now.
        {"stored text copied",
         "3.2.2003 9:05:06",
         german60,
         {"10.0.0.9 - letzte Antwort am 3.2.2003 9:05:06"}},
        {"recent answer with the box ticked", "15.06.2003 11:00:00", german60Never, {}},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            history(QByteArray("[REPORT]\r\n10.0.0.9=") + c.value + QByteArray("\r\n"));
        EXPECT_EQ(generate(path, c.filter), c.expected);
    }
}

// Only language 1 gives English; 0, 2 and -1 fall to German.
TEST_F(ReportTest, LanguageChoosesTheTexts) {
    const QString path = history("[REPORT]\r\n10.0.0.1=01.01.2003 08:00:00\r\n10.0.0.2=\r\n");
    struct Case {
        qint32 language;
        QStringList expected;
    };
    const Case cases[] = {
        {1, {"10.0.0.1 - last Answer from 01.01.2003 08:00:00", "10.0.0.2 - never used before"}},
        {0,
         {"10.0.0.1 - letzte Antwort am 01.01.2003 08:00:00", "10.0.0.2 - wurde noch nie benutzt"}},
        {2,
         {"10.0.0.1 - letzte Antwort am 01.01.2003 08:00:00", "10.0.0.2 - wurde noch nie benutzt"}},
        {-1,
         {"10.0.0.1 - letzte Antwort am 01.01.2003 08:00:00", "10.0.0.2 - wurde noch nie benutzt"}},
    };
    // The language is a global, so it is saved here and put back after the loop for later tests.
    const qint32 saved = LanguageId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        LanguageId = c.language;
        // English() has to be evaluated after the assignment above, so the filter is built anew
        // for each row.
        EXPECT_EQ(generate(path, {60, true, English()}), c.expected);
    }
    LanguageId = saved;
}

TEST_F(ReportTest, LinesKeepTheFileOrder) {
    // Neither address order nor date order; other sections and lines are no entries.
    const QString path = history("[GLOBAL]\r\n10.0.0.5=01.01.2003\r\n"
                                 "[Report]\r\n"
                                 "192.168.0.20=10.03.2003 10:00:00\r\n"
                                 "; 10.0.0.7=01.01.2003\r\n"
                                 "10.0.0.3=\r\n"
                                 "10.0.0.1=01.01.2003 08:00:00\r\n"
                                 "no key line\r\n"
                                 "10.0.0.2=15.06.2003 11:00:00\r\n"
                                 "172.16.0.1=05.02.2003 09:00:00\r\n"
                                 "[OTHER]\r\n10.0.0.6=01.01.2003\r\n");
    EXPECT_EQ(generate(path, german60Never),
              (QStringList{"192.168.0.20 - letzte Antwort am 10.03.2003 10:00:00",
                           "10.0.0.3 - wurde noch nie benutzt",
                           "10.0.0.1 - letzte Antwort am 01.01.2003 08:00:00",
                           "172.16.0.1 - letzte Antwort am 05.02.2003 09:00:00"}));
}

TEST_F(ReportTest, EntriesAreReadAsTheIniServiceReadsThem) {
    // The first of two equal keys counts, in any case; quotes around a value are no part of it.
    const QString path = history("[report]\r\n10.0.0.1 = \"01.01.2003 08:00:00\"\r\n"
                                 "10.0.0.2=\r\n10.0.0.1=\r\n10.0.0.2=02.01.2003 08:00:00\r\n"
                                 "[REPORT]\r\n10.0.0.3=\r\n");
    EXPECT_EQ(generate(path, german60Never),
              (QStringList{"10.0.0.1 - letzte Antwort am 01.01.2003 08:00:00",
                           "10.0.0.2 - wurde noch nie benutzt"}));
}

// Neither case is an error: a report without a history is empty, and an address under another
// section is not an entry.
TEST_F(ReportTest, MissingFileOrSectionGivesNoLine) {
    EXPECT_EQ(generate(dir.filePath(QStringLiteral("absent.txt")), german60Never), QStringList());
    EXPECT_EQ(generate(history("[GLOBAL]\r\n10.0.0.1=\r\n"), german60Never), QStringList());
}

// Every readable entry has its lines; the unreadable ones are named together once, at the end.
TEST_F(ReportTest, UnreadableValuesAreNamedOnceAfterEveryOtherLine) {
    const QString path = history("[REPORT]\r\n10.0.0.1=01.01.2003 08:00:00\r\n10.0.0.2=\r\n"
                                 "10.0.0.3=2003-01-01 08:00\r\n10.0.0.4=01.01.2003 08:00:00\r\n"
                                 "10.0.0.5=%-d/%-m/03 02:09:12\r\n10.0.0.6=\r\n");
    // The list lives outside the try block, so the lines handed over before the exception can
    // still be checked.
    QStringList lines;
    try {
        GenerateReport(path, platform::currentDateTime(), german60Never,
                       [&lines](const QString& line) { lines << line; });
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        // Only the beginning is compared, as the message goes on after the list of addresses.
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("2 stored last answers in the history file \"%1\" cannot be read as a "
                           "date and time: 10.0.0.3 (\"2003-01-01 08:00\"), 10.0.0.5 "
                           "(\"%-d/%-m/03 02:09:12\").")
                .arg(path)))
            << e.what();
    }
    EXPECT_EQ(lines, (QStringList{"10.0.0.1 - letzte Antwort am 01.01.2003 08:00:00",
                                  "10.0.0.2 - wurde noch nie benutzt",
                                  "10.0.0.4 - letzte Antwort am 01.01.2003 08:00:00",
                                  "10.0.0.6 - wurde noch nie benutzt"}));
}

TEST_F(ReportTest, ControlCharactersOfStoredValuesAreShownEscapedAndANulCutsNothing) {
    // The length, 69, is given because the literal holds a NUL byte, at which a plain C string
    // would end. It counts the bytes without the closing terminator and must change with the text.
    const QString path = history(QByteArray("[REPORT]\r\n10.0.0.1=\x1b]0;x\x07\r\n10.0.0.2=a\0b\r\n"
                                            "10.0.0.3=\xc2\x9b\r\n10.0.0.4=late\r\n",
                                            69));
    try {
        generate(path, german60);
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        // Control characters below 0x20 appear as a backslash, an x and two hex digits. The bytes
        // C2 9B are UTF-8 for the control character U+009B, which is shown by its code point.
        EXPECT_EQ(e.message(),
                  QStringLiteral("4 stored last answers in the history file \"%1\" cannot be read "
                                 "as a date and time: 10.0.0.1 (\"\\x1B]0;x\\x07\"), 10.0.0.2 "
                                 "(\"a\\x00b\"), 10.0.0.3 (\"U+009B\"), 10.0.0.4 (\"late\"). The "
                                 "report lists every other address; these have no line.")
                      .arg(path));
    }
}

TEST_F(ReportTest, DaylightSavingChangeDoesNotShiftTheDayTest) {
    // Must stand before the table, whose at() calls read the zone as they run.
    TimeZone berlin("Europe/Berlin");
    // Summer time began on 30.03.2003 and ended on 26.10.2003. A day count of 60 is 60 calendar
    // days at the same clock time; 60 times 24 hours would be an hour off.
    struct Case {
        QDateTime now;
        const char* value;
        bool listed;
    };
    // With 60 times 24 hours the limit in spring would be 14.02.2003 11:00, and the 11:30 answer
    // would be left out. In autumn it would be 16.09.2003 13:00, and the answers at 12:00 and
    // 12:30 would be listed.
    const Case cases[] = {
        {at(2003, 4, 15, 12), "14.02.2003 12:00:00", false},
        {at(2003, 4, 15, 12), "14.02.2003 11:30:00", true},
        {at(2003, 11, 15, 12), "16.09.2003 12:00:00", false},
        {at(2003, 11, 15, 12), "16.09.2003 12:30:00", false},
        {at(2003, 11, 15, 12), "16.09.2003 11:59:59", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Guards the case itself: if the zone were not known, both dates would have the same
        // offset and the rows would prove nothing.
        ASSERT_NE(c.now.offsetFromUtc(), c.now.addDays(-60).offsetFromUtc()) << "no zone change";
        setNow(c.now);
        const QString path = history(QByteArray("[REPORT]\r\n10.0.0.9=") + c.value + "\r\n");
        EXPECT_EQ(generate(path, german60).size(), c.listed ? 1 : 0);
    }
}

// One run reads entries on either side of a change to summer time, in an order that meets each
// hour more than once: each entry is read with its own offset. Summer time began on 30.03.2003 at
// 02:00; 60 days before 29.05.2003 03:30 is 30.03.2003 03:30 summer time, 01:30 UTC.
TEST_F(ReportTest, OneRunReadsEachEntryWithItsOwnOffset) {
    TimeZone berlin("Europe/Berlin");
    // Set again after the zone change, because the fixture's clock was built in UTC and is not the
    // date this test needs.
    setNow(at(2003, 5, 29, 3, 30));
    const QString path = history("[REPORT]\r\n"
                                 "10.0.0.1=30.03.2003 01:29:59\r\n"
                                 "10.0.0.2=30.03.2003 03:29:59\r\n"
                                 "10.0.0.3=30.03.2003 03:30:00\r\n"
                                 "10.0.0.4=30.03.2003 01:59:59\r\n"
                                 "10.0.0.5=30.03.2003 03:30:01\r\n"
                                 "10.0.0.6=29.03.2003 03:30:00\r\n"
                                 "10.0.0.7=30.03.2003 03:00:00\r\n");
    // The entry at 03:30:00 equals the limit and the one at 03:30:01 is later, so neither is
    // listed. Read with the winter offset, 03:29:59 would be 02:29:59 UTC, past the limit of 01:30
    // UTC, and would be lost. 01:59:59 winter time is 00:59:59 UTC, one second before 03:00:00
    // summer time, as the hour between does not exist on that day.
    EXPECT_EQ(generate(path, german60),
              (QStringList{"10.0.0.1 - letzte Antwort am 30.03.2003 01:29:59",
                           "10.0.0.2 - letzte Antwort am 30.03.2003 03:29:59",
                           "10.0.0.4 - letzte Antwort am 30.03.2003 01:59:59",
                           "10.0.0.6 - letzte Antwort am 29.03.2003 03:30:00",
                           "10.0.0.7 - letzte Antwort am 30.03.2003 03:00:00"}));
}

// A missing final line break is added and an existing one is not doubled: "a\nb" and "a\nb\n" give
// the same bytes. Empty text stays empty, while a single line break is one empty line. Characters
// outside ASCII are written as UTF-8.
TEST(ReportFileBytes, EveryLineEndsInCrLf) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\n\nb", "a\r\n\r\nb\r\n"},
        {"\n", "\r\n"},
        {QString::fromUtf8("10.0.0.1 - wurde noch nie benutzt \u00e4\u20ac"),
         "10.0.0.1 - wurde noch nie benutzt \xc3\xa4\xe2\x82\xac\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ReportFileBytes(c.text), c.bytes);
    }
}

TEST(SaveReportFileTest, ReplacesTheFileOrNamesItWhenItCannot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the new content, so a write that did not shorten the file would leave a visible
    // tail.
    old.write("an older and longer report\r\n\r\n");
    old.close();
    SaveReportFile(path, QStringLiteral("a\nb"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a\r\nb\r\n"));
    file.close();
    // The listing would also show a temporary file left beside the report.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"report.txt"});

    // This path treats the report file as a folder, so it cannot be written, not even by root.
    const QString below = dir.filePath(QStringLiteral("report.txt/x.txt"));
    try {
        SaveReportFile(below, QStringLiteral("a"));
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_TRUE(e.message().contains(below)) << e.what();
    }
    // Root may write any file, as it may on its own; for others a read-only file stays.
    if (geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
        EXPECT_THROW(SaveReportFile(path, QStringLiteral("c")), platform::Error);
        // The reader was closed above so that it can be opened again here; the owner may still
        // read, and the content must be that of the first save.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("a\r\nb\r\n"));
    }
}

TEST(SaveReportFileTest, ShortWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\r\n");
    old.close();
    // A file size limit stops the new content part-way; the process ignores the signal for it.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    // Only the soft limit is lowered. A process may raise that again up to the hard limit without
    // special rights, which the restoring call below relies on.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that the
    // saving code can report.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The message is kept and checked later, so that the limit and the signal handler are back in
    // place before a failed assertion on the outcome can leave the test.
    std::optional<QString> error;
    try {
        // 100000 characters are far above the 4096 bytes allowed, so the write must break off
        // part-way.
        SaveReportFile(path, QString(100000, QLatin1Char('x')));
    } catch (const platform::Error& e) {
        error = e.message();
    }
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler);
    // Checks that the optional holds a message, which the next line needs before it reads it.
    ASSERT_TRUE(error) << "no error";
    EXPECT_TRUE(error->contains(path)) << error->toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old\r\n"));
    // The part that was written before the limit must not stay behind as a second file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"report.txt"});
}

TEST(HistoryFileTextTest, RawLinesDecoded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("h.txt"));
    // A missing file is an empty history and no error, whereas a folder under that name is
    // refused.
    EXPECT_EQ(HistoryFileText(path), QString());
    EXPECT_THROW(HistoryFileText(dir.path()), platform::Error) << "a folder is no history file";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // CR LF and LF lines, a UTF-8 line, a Windows-1252 line and no final line break.
    file.write("[REPORT]\r\n10.0.0.1=\n; \xc3\xa4 ok\r\n; \x80 \xe4\r\nlast");
    file.close();
    // The encoding is chosen line by line. C3 A4 is valid UTF-8 and gives one letter; 80 and E4 in
    // the next line are not, so that line is read as Windows-1252, where they are the euro sign
    // and the same letter. CR LF becomes a plain line feed, and the last line gets no break added.
    EXPECT_EQ(HistoryFileText(path),
              QString::fromUtf8("[REPORT]\n10.0.0.1=\n; \u00e4 ok\n; \u20ac \u00e4\nlast"));
}

} // namespace
