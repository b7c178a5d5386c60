// The results file for other tools: RFC 4180 fields, and both formats read back as written.
#include "platform/Error.h"
#include "probing/core/CsvText.h"
#include "probing/core/ResultsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(CsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* field;
        const char* written;
    } cases[] = {{"10.0.0.1", "10.0.0.1"},
                 {"", ""},
                 {"a,b", "\"a,b\""},
                 {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"two\r\nlines", "\"two\r\nlines\""},
                 {"lf\nonly", "\"lf\nonly\""},
                 {"lone\rcr", "\"lone\rcr\""},
                 {" blank ", " blank "}};
    QStringList fields;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(CsvField(QString::fromUtf8(c.field)), QString::fromUtf8(c.written));
        fields << QString::fromUtf8(c.field);
    }
    // And they read back, in one record, beside a second one.
    const QString text = CsvRecord(fields) + CsvRecord({"x", "y"});
    const std::vector<CsvRow> rows = ParseCsv(text, "t.csv");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].fields, fields);
    EXPECT_EQ(rows[1].line, 4); // the first record holds two line breaks of its own
    EXPECT_EQ(rows[1].fields, (QStringList{"x", "y"}));
}

TEST(CsvTest, ReadsWhatEditorsLeaveAndRefusesBrokenQuotes) {
    // A lone LF ends a record, the blank line yields none, and the last record needs no line
    // break: "a,b", "c," and "d" make three.
    EXPECT_EQ(ParseCsv("a,b\nc,\n\n\"d\"", "t.csv").size(), 3u);
    EXPECT_EQ(ParseCsv("c,\n", "t.csv")[0].fields, (QStringList{"c", ""}));
    // In turn: a quote never closed, text after the closing quote, and a quote inside an unquoted
    // field.
    for (const char* bad : {"a,\"b", "a,\"b\"c", "a,b\"c"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseCsv(QString::fromLatin1(bad), "t.csv"), platform::Error);
    }
}

TEST(ResultsFileTest, BothFormatsReadBackAsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime answer(QDate(2026, 12, 25), QTime(9, 41, 7), Qt::OffsetFromUTC, 3600);
    const QDateTime before(QDate(2026, 12, 24), QTime(23, 0, 0), Qt::UTC);
    const auto row = [](const char* address, ProbeStatus status, std::optional<quint32> ms,
                        const char* name, const QDateTime& answer, const QDateTime& before,
                        const char* seenBy = "", const char* mac = "", const char* vendor = "") {
        return ResultRecord{address, status, ms, name, answer, before, seenBy, mac, vendor};
    };
    std::vector<ResultRecord> rows{
        row("10.0.0.1", ProbeStatus::Answered, 0u, "gw.lab", answer, before),
        row("10.0.0.2", ProbeStatus::Silent, std::nullopt, "name, \"quoted\"", {}, before),
        row("10.0.0.3", ProbeStatus::UnknownHost, std::nullopt, "", {}, {}),
        row("10.0.0.4", ProbeStatus::Present, std::nullopt, "", answer, {}, "arp",
            "02:00:5e:00:00:01", "(locally administered)"),
        row("10.0.0.5", ProbeStatus::Present, std::nullopt, "", answer, before, "tcp:445"),
        row("10.0.0.6", ProbeStatus::Absent, std::nullopt, "", {}, before),
        row("10.0.0.7", ProbeStatus::Answered, 3u, "", answer, {}, "echo", "00:1b:21:0a:0b:0c",
            "Maker, \"Inc\""),
    };
    for (const char* name : {"r.csv", "r.JSONL"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        WriteResultsFile(path, rows);
        const std::vector<ResultRecord> back = ReadResultsFile(path);
        ASSERT_EQ(back.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(ResultFields(back[i]), ResultFields(rows[i]));
            EXPECT_EQ(back[i].answerTime, rows[i].answerTime);
        }
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(".tmp"), QStringList());
    }
    QFile csv(dir.filePath("r.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        csv.readAll(),
        "address,status,response_ms,name,answer_time,last_answer_before,seen_by,mac,vendor\r\n"
        "10.0.0.1,answered,0,gw.lab,2026-12-25T09:41:07+01:00,2026-12-24T23:00:00Z,,,\r\n"
        "10.0.0.2,silent,,\"name, \"\"quoted\"\"\",,2026-12-24T23:00:00Z,,,\r\n"
        "10.0.0.3,unknown host,,,,,,,\r\n"
        "10.0.0.4,present,,,2026-12-25T09:41:07+01:00,,arp,02:00:5e:00:00:01,"
        "(locally administered)\r\n"
        "10.0.0.5,present,,,2026-12-25T09:41:07+01:00,2026-12-24T23:00:00Z,tcp:445,,\r\n"
        "10.0.0.6,absent,,,,2026-12-24T23:00:00Z,,,\r\n"
        "10.0.0.7,answered,3,,2026-12-25T09:41:07+01:00,,echo,00:1b:21:0a:0b:0c,"
        "\"Maker, \"\"Inc\"\"\"\r\n");
    QFile jsonl(dir.filePath("r.JSONL"));
    ASSERT_TRUE(jsonl.open(QIODevice::ReadOnly));
    EXPECT_EQ(jsonl.readLine(),
              "{\"address\":\"10.0.0.1\",\"answer_time\":\"2026-12-25T09:41:07+01:00\","
              "\"last_answer_before\":\"2026-12-24T23:00:00Z\",\"mac\":\"\",\"name\":\"gw.lab\","
              "\"response_ms\":0,\"seen_by\":\"\",\"status\":\"answered\",\"vendor\":\"\"}\n");
    // A time or a response that is not there is null, not an empty text.
    EXPECT_EQ(jsonl.readLine(),
              "{\"address\":\"10.0.0.2\",\"answer_time\":null,"
              "\"last_answer_before\":\"2026-12-24T23:00:00Z\",\"mac\":\"\","
              "\"name\":\"name, \\\"quoted\\\"\",\"response_ms\":null,\"seen_by\":\"\","
              "\"status\":\"silent\",\"vendor\":\"\"}\n");
    EXPECT_EQ(jsonl.readLine(),
              "{\"address\":\"10.0.0.3\",\"answer_time\":null,\"last_answer_before\":null,"
              "\"mac\":\"\",\"name\":\"\",\"response_ms\":null,\"seen_by\":\"\","
              "\"status\":\"unknown host\",\"vendor\":\"\"}\n");
    EXPECT_THROW(WriteResultsFile(dir.filePath("r.txt"), rows), platform::Error);
}

// Files written before seen_by, mac and vendor existed still read, those fields empty; a row
// whose width differs from its own header's does not.
TEST(ResultsFileTest, FilesWithoutTheSecondLookColumnsRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString csv = write("old.csv", "address,status,response_ms,name,answer_time,"
                                         "last_answer_before\r\n10.0.0.1,answered,1,a,,\r\n");
    const QString jsonl =
        write("old.jsonl", "{\"address\":\"10.0.0.1\",\"status\":\"answered\","
                           "\"response_ms\":1,\"name\":\"a\",\"answer_time\":null,"
                           "\"last_answer_before\":null}\n");
    for (const QString& path : {csv, jsonl}) {
        SCOPED_TRACE(path.toStdString());
        const std::vector<ResultRecord> rows = ReadResultsFile(path);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(ResultFields(rows[0]),
                  (QStringList{"10.0.0.1", "answered", "1", "a", "", "", "", "", ""}));
    }
    const QString mixed =
        write("mixed.csv", "address,status,response_ms,name,answer_time,last_answer_before\r\n"
                           "10.0.0.1,present,,,,,arp,aa:bb:cc:dd:ee:ff,x\r\n");
    EXPECT_THROW(ReadResultsFile(mixed), platform::Error);
}

TEST(ResultsFileTest, ArgumentNamesTheFile) {
    const struct {
        QStringList args;
        // Empty when no file is named: without the option, with no value after it, when it stands
        // as argument 0, or after "--". Of two options the later one wins.
        std::optional<QString> file;
    } cases[] = {
        {{"vindra-host", "/AUTO"}, std::nullopt},
        {{"vindra-host", "/AUTO", "--results", "day.csv"}, QStringLiteral("day.csv")},
        {{"vindra-host", "--results=a b.jsonl", "/AUTO"}, QStringLiteral("a b.jsonl")},
        {{"vindra-host", "--results", "one.csv", "--results", "two.csv"},
         QStringLiteral("two.csv")},
        {{"vindra-host", "--results"}, std::nullopt},
        {{"--results", "argument0.csv"}, std::nullopt},
        {{"vindra-host", "--", "--results", "x.csv"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(ResultsFileArgument(c.args), c.file);
    }
}
