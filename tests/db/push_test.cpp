// vindra-history push and report --db against a real PostgreSQL server that each test starts.
#include "support/PgServer.h"

#include <QDateTime>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>

namespace {

// Runs the vindra-history tool against a PostgreSQL server of the fixture and judges it by exit
// code, error text and the rows it leaves. googletest builds a new fixture for each test, so tests
// share neither server nor folder. The usual path is write() for the input, push() to send it as
// one site, then tables() or Query() to read the rows, or report() held against fileReport() of
// the same files, which serves as the yardstick. The exit codes relied on are 0 for done, 1 for an
// empty listing, 2 for refused, 3 for a server not reached or lost, and 4 for pushed with
// something left out or altered.
class Push : public ::testing::Test {
  protected:
    // A fatal failure here keeps googletest from running the test body, so a server that did not
    // start shows its own message and not a row of failed pushes.
    void SetUp() override {
        ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
        ASSERT_TRUE(dir.isValid());
    }

    // Returns the full path, which the tests also look for in the tool's messages. `modified`
    // matters for results files: their modification time is what ends up as the time of the probe.
    // Left invalid, the file keeps the time of writing.
    QString write(const QString& name, const QByteArray& bytes,
                  const QDateTime& modified = QDateTime()) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // QFile buffers, so the bytes must reach the file before its time is set: a write made
        // later, at close, would move the modification time to now again.
        f.flush();
        if (modified.isValid()) {
            EXPECT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        return path;
    }

    // One push may carry several files, but they go in under a single site. The defaults are the
    // admin role and the first database; tests pass another role to check rights, or another
    // database to replay the same files in a different order.
    ToolRun push(const QString& site, const QStringList& files,
                 const QString& role = QStringLiteral("vindra_admin"),
                 const QString& database = QStringLiteral("vindra")) {
        return RunTool(QStringList{QStringLiteral("push"), QStringLiteral("--db"),
                                   server.conninfo(role, database), QStringLiteral("--site"),
                                   site} +
                           files,
                       server.clientEnvironment());
    }

    ToolRun report(const QStringList& arguments,
                   const QString& database = QStringLiteral("vindra")) {
        return RunTool(QStringList{QStringLiteral("report"), QStringLiteral("--db"),
                                   server.conninfo(QStringLiteral("vindra_admin"), database)} +
                           arguments,
                       server.clientEnvironment());
    }

    // The same report made from files alone, without --db. It goes through neither tables nor
    // merge, which is why its output can be the expected value for report().
    ToolRun fileReport(const QStringList& arguments) {
        return RunTool(QStringList{QStringLiteral("report")} + arguments,
                       server.clientEnvironment());
    }

    // Everything the tables hold, in a fixed order.
    QString tables(const QString& database = QStringLiteral("vindra")) {
        const QString conninfo = server.conninfo(QStringLiteral("vindra_admin"), database);
        // The ORDER BY clauses make two databases comparable as plain text, whatever order their
        // rows were written in. The "--" lines keep the end of one table apart from the start of
        // the next. The schema version table is not part of this text.
        return Query(conninfo, QStringLiteral("SELECT * FROM address_state ORDER BY address")) +
               QStringLiteral("--\n") +
               Query(conninfo,
                     QStringLiteral("SELECT * FROM site_address ORDER BY site, address")) +
               QStringLiteral("--\n") +
               Query(conninfo, QStringLiteral("SELECT * FROM site_sweep ORDER BY site, ended"));
    }

    void createDatabase(const QString& name) {
        // A statement that returns no rows gives an empty string, while a failed one gives text
        // starting with "error: ", so comparing with QString() checks for success.
        ASSERT_EQ(Query(server.conninfo(), QStringLiteral("CREATE DATABASE ") + name), QString());
    }

    PgServer server;
    QTemporaryDir dir;
};

// A history file of addresses 10.1.x.y: for each, an answer some hours after a fixed day, an
// empty value (never answered) or no line, chosen by `seed` so files overlap in varied ways.
QByteArray history(int seed, int count, int first = 0) {
    QByteArray out = "[REPORT]\n";
    const QDateTime base(QDate(2026, 6, 1), QTime(0, 30));
    // Unsigned arithmetic wraps by definition, so a seed gives the same lines on each run and a
    // file can be described by its arguments alone.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = first; i < first + count; ++i) {
        x = x * 1103515245u + 12345u;
        const quint32 pick = (x >> 16) % 8;
        if (pick == 0)
            continue;
        // The index is split into the last two octets: 399 becomes 10.1.1.143. Files overlap where
        // their ranges from `first` to `first + count - 1` do.
        out += "10.1." + QByteArray::number(i / 256) + '.' + QByteArray::number(i % 256) + '=';
        // 48 instants 60 hours apart, so that files often hold the same one for an address.
        if (pick > 1)
            out += base.addSecs(qint64((x >> 8) % 48) * 60 * 3600)
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       .toUtf8();
        out += '\n';
    }
    return out;
}

TEST_F(Push, HistoriesInAnyOrderAndRepeatedGiveTheReportOfTheFiles) {
    // Berlin's two files cover indexes 0 to 299, Paris 100 to 399 and Lima 50 to 349, so 100 to
    // 299 lie in the range of each site and the merge has to choose between sites as well as
    // between files of one site.
    const QStringList berlin{write("berlin-desk.txt", history(1, 300)),
                             write("berlin-cron.txt", history(2, 300))};
    const QStringList paris{write("paris.txt", history(3, 300, 100))};
    const QStringList lima{write("lima.txt", history(4, 300, 50))};
    ASSERT_EQ(push("berlin", berlin).exitCode, 0);
    ASSERT_EQ(push("paris", paris).exitCode, 0);
    ASSERT_EQ(push("lima", lima).exitCode, 0);

    createDatabase("again");
    const QString again = QStringLiteral("again");
    // Berlin's files go in one at a time and in reverse, other sites come between, and the last
    // two pushes repeat what is already there. The first database got each file once, so equal
    // tables show that neither order, grouping nor repetition leaves a trace.
    for (const auto& [site, files] :
         std::vector<std::pair<QString, QStringList>>{{"lima", lima},
                                                      {"berlin", {berlin[1]}},
                                                      {"paris", paris},
                                                      {"berlin", {berlin[0]}},
                                                      {"lima", lima},
                                                      {"berlin", berlin}}) {
        const ToolRun r = push(site, files, QStringLiteral("vindra_admin"), again);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    EXPECT_EQ(tables(), tables(again));

    const QStringList all = berlin + paris + lima;
    struct Case {
        const char* name;
        QStringList arguments, files;
    };
    // A case with --site lists just that site's files, because the expected output comes from a
    // report of those files without the option.
    const Case cases[] = {
        {"every address", {"--days", "0", "--never"}, all},
        {"silent for 150 days", {"--days", "150"}, all},
        {"silent for 210 days", {"--days", "210", "--never"}, all},
        {"as csv", {"--days", "180", "--format", "csv"}, all},
        {"as json", {"--days", "0", "--never", "--format", "json"}, all},
        {"one site", {"--days", "0", "--never", "--site", "berlin"}, berlin},
        {"another site", {"--days", "180", "--never", "--site", "lima"}, lima},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList fileArguments = c.arguments;
        // Takes out the option together with its value: from --days 0 --never --site berlin, index
        // 3 and 4 go and --days 0 --never is left. Cases without --site give -1 and keep their
        // arguments.
        const int site = fileArguments.indexOf(QStringLiteral("--site"));
        if (site >= 0)
            fileArguments.remove(site, 2);
        const ToolRun fromFiles = fileReport(fileArguments + c.files);
        ASSERT_EQ(fromFiles.exitCode, 0) << fromFiles.err.toStdString();
        // Two empty outputs would compare equal below, so the expected text must first be shown to
        // hold something.
        ASSERT_GT(fromFiles.out.size(), 40);
        for (const QString& database : {QStringLiteral("vindra"), again}) {
            const ToolRun fromDb = report(c.arguments, database);
            EXPECT_EQ(fromDb.exitCode, 0) << fromDb.err.toStdString();
            EXPECT_EQ(fromDb.out, fromFiles.out);
        }
    }
    // A site that pushed nothing lists nothing.
    const ToolRun none = report({"--days", "0", "--never", "--site", "oslo"});
    // An empty listing has a status of its own, 1. A database that was never pushed to gives 2
    // instead, as the credentials test below checks.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, QString());
}

QByteArray results(const QStringList& rows) {
    return "address,status,response_ms,name,answer_time,last_answer_before\n" +
           rows.join(QLatin1Char('\n')).toUtf8() + '\n';
}

TEST_F(Push, ResultsFilesKeepTheLatestAnswerAndProbeWhateverTheOrder) {
    // These become the modification times of the files and so the probe times expected below. They
    // lie about an hour after the answers, which are written at +01:00: 06:15:03+01:00 is 05:15:03
    // UTC.
    const QDateTime monday(QDate(2026, 12, 21), QTime(6, 20), Qt::UTC);
    const QDateTime tuesday = monday.addDays(1);
    const QStringList files{
        write("berlin-mon.csv",
              results({"10.0.0.1,answered,1,printer.lab,2026-12-21T06:15:03+01:00,",
                       "10.0.0.2,silent,,nas.lab,,2026-10-12T07:00:12+02:00",
                       "10.0.0.3,unknown host,,,,"}),
              monday),
        write("berlin-tue.csv",
              results({"10.0.0.1,silent,,printer2.lab,,2026-12-21T06:15:03+01:00",
                       "10.0.0.2,answered,3,,2026-12-22T06:15:09+01:00,2026-10-12T07:00:12+02:00"}),
              tuesday),
        write("paris-mon.jsonl",
              "{\"address\":\"10.0.0.1\",\"status\":\"answered\",\"response_ms\":2,\"name\":\"pr."
              "paris\",\"answer_time\":\"2026-12-21T06:10:00+01:00\",\"last_answer_before\":null}"
              "\n",
              monday),
    };
    ASSERT_EQ(push("berlin", {files[0], files[1]}).exitCode, 0);
    ASSERT_EQ(push("paris", {files[2]}).exitCode, 0);
    createDatabase("again");
    // Tuesday's file now arrives before Monday's. The older file may still move first_probed back
    // to Monday, but it must not bring back Monday's names or its older answers. The repeats at
    // the end must change nothing.
    for (const auto& [site, file] : std::vector<std::pair<QString, QString>>{{"paris", files[2]},
                                                                             {"berlin", files[1]},
                                                                             {"berlin", files[0]},
                                                                             {"paris", files[2]},
                                                                             {"berlin", files[1]}})
        ASSERT_EQ(
            push(site, {file}, QStringLiteral("vindra_admin"), QStringLiteral("again")).exitCode,
            0);
    EXPECT_EQ(tables(), tables(QStringLiteral("again")));

    // A push repeated writes no row again: each keeps the version of the transaction that made it.
    const QString conninfo = server.conninfo();
    // In PostgreSQL an UPDATE makes a new row version with a new xmin even when it sets the same
    // values. Equal xmin lists therefore show that the repeated push skipped unchanged rows, which
    // a comparison of the columns could not tell.
    const char* versions = "SELECT xmin FROM address_state UNION ALL SELECT xmin FROM site_address";
    const QString written = Query(conninfo, versions);
    ASSERT_EQ(push("berlin", {files[0], files[1]}).exitCode, 0);
    EXPECT_EQ(Query(conninfo, versions), written);

    // The session's time zone decides how PostgreSQL prints these times, so it is fixed to UTC to
    // make the text the same on any machine. The files have no seen_by column; their answers are
    // stored as seen by "echo", and an address without an answer has null there.
    EXPECT_EQ(Query(conninfo, "SET TIME ZONE 'UTC'; SELECT address, last_answer, answer_site, "
                              "seen_by, name, first_probed, last_probed FROM address_state "
                              "ORDER BY address"),
              QStringLiteral(
                  // Berlin's answer at 05:15:03 UTC beats Paris's at 05:10; Tuesday's probe gave
                  // the name.
                  "10.0.0.1|2026-12-21 05:15:03+00|berlin|echo|printer2.lab|2026-12-21 "
                  "06:20:00+00|2026-12-22 06:20:00+00\n"
                  // Tuesday's look-up found no name.
                  "10.0.0.2|2026-12-22 05:15:09+00|berlin|echo|<null>|2026-12-21 "
                  "06:20:00+00|2026-12-22 06:20:00+00\n"
                  "10.0.0.3|<null>|<null>|<null>|<null>|2026-12-21 06:20:00+00|2026-12-21 "
                  "06:20:00+00\n"));
    EXPECT_EQ(Query(conninfo, "SET TIME ZONE 'UTC'; SELECT site, address, last_answer, name FROM "
                              "site_address WHERE address = '10.0.0.1' ORDER BY site"),
              QStringLiteral("berlin|10.0.0.1|2026-12-21 05:15:03+00|printer2.lab\n"
                             "paris|10.0.0.1|2026-12-21 05:10:00+00|pr.paris\n"));
    // One row per results file, with the file's modification time as the end of the sweep.
    // Monday's Berlin file has three addresses, of which one answered, one was silent and one had
    // an unknown host, hence 3|1|0|1|0|1.
    EXPECT_EQ(Query(conninfo, "SET TIME ZONE 'UTC'; SELECT * FROM site_sweep ORDER BY site, ended"),
              QStringLiteral("berlin|2026-12-21 05:15:03+00|2026-12-21 06:20:00+00|3|1|0|1|0|1\n"
                             "berlin|2026-12-22 05:15:09+00|2026-12-22 06:20:00+00|2|1|0|1|0|0\n"
                             "paris|2026-12-21 05:10:00+00|2026-12-21 06:20:00+00|1|1|0|0|0|0\n"));
}

TEST_F(Push, TheSecondLookCountsPresentAsAnAnswer) {
    const QByteArray header = "address,status,response_ms,name,answer_time,last_answer_before,"
                              "seen_by,mac,vendor\n";
    const QString file = write(
        "second.csv",
        header + "10.0.0.5,present,,,2026-12-21T06:15:03+01:00,,arp,aa:bb:cc:dd:ee:0f,Maker Inc\n"
                 "10.0.0.6,absent,,,,,,,\n"
                 "10.0.0.7,answered,1,,2026-12-21T06:15:04+01:00,,tcp:22,,\n"
                 "10.0.0.8,silent,,,,,,,\n"
                 "10.0.0.9,present,,,2026-12-21T06:15:05+01:00,,arp,not-a-mac,\n");
    const ToolRun r = push("berlin", {file});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains(file + ": the MAC address \"not-a-mac\" of 10.0.0.9"))
        << r.err.toStdString();
    EXPECT_EQ(Query(server.conninfo(), "SET TIME ZONE 'UTC'; SELECT address, last_answer, "
                                       "seen_by, mac, vendor FROM address_state ORDER BY address"),
              QStringLiteral("10.0.0.5|2026-12-21 05:15:03+00|arp|aa:bb:cc:dd:ee:0f|Maker Inc\n"
                             "10.0.0.6|<null>|<null>|<null>|<null>\n"
                             "10.0.0.7|2026-12-21 05:15:04+00|tcp:22|<null>|<null>\n"
                             "10.0.0.8|<null>|<null>|<null>|<null>\n"
                             "10.0.0.9|2026-12-21 05:15:05+00|arp|<null>|<null>\n"));
    // Five addresses: one answered, two present, one silent and one absent. The sweep counts
    // "present" apart from "answered", though both set last_answer.
    EXPECT_EQ(Query(server.conninfo(),
                    "SELECT addresses, answered, present, silent, absent FROM site_sweep"),
              QStringLiteral("5|1|2|1|1\n"));
    const ToolRun never = report({"--days", "0", "--never"});
    EXPECT_EQ(never.out.count(QLatin1String("never answered")), 2) << never.out.toStdString();
}

TEST_F(Push, EightPushesAtOnceLoseNothing) {
    // A fresh database: the eight also race to make the tables.
    QStringList all;
    std::vector<std::unique_ptr<QProcess>> pushes;
    // The files are written before any process starts, so that the pushes begin close together.
    // File k covers indexes k * 500 to k * 500 + 3999, so 3500 to 3999 lie in the range of all
    // eight and their rows are contended.
    for (int k = 0; k < 8; ++k)
        all << write(QStringLiteral("site%1.txt").arg(k), history(10 + k, 4000, k * 500));
    for (int k = 0; k < 8; ++k) {
        // QProcess::start() does not wait for the tool to end, which is what lets the eight
        // overlap; push() returns a finished run. The pointers are needed because a QProcess can
        // be neither copied nor moved into the vector.
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(server.clientEnvironment());
        p->start(QStringLiteral(VINDRA_BIN_DIR "/vindra-history"),
                 {QStringLiteral("push"), QStringLiteral("--db"), server.conninfo(),
                  QStringLiteral("--site"), QStringLiteral("site%1").arg(k), all[k]});
        pushes.push_back(std::move(p));
    }
    for (auto& p : pushes) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const ToolRun fromFiles = fileReport(QStringList{"--days", "0", "--never"} + all);
    const ToolRun fromDb = report({"--days", "0", "--never"});
    EXPECT_EQ(fromDb.exitCode, 0) << fromDb.err.toStdString();
    // The line counts are compared as well as the text, since a lost row is easier to see from two
    // numbers than from two long listings.
    EXPECT_EQ(fromDb.out.count(QLatin1Char('\n')), fromFiles.out.count(QLatin1Char('\n')));
    EXPECT_EQ(fromDb.out, fromFiles.out);
    // Each site's own rows, all of them.
    int lines = 0;
    for (const QString& file : all) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // Minus one for the [REPORT] line. A file names an address at most once and each site has
        // one file, so the sum of the lines is the number of rows expected in site_address, with
        // no merging between sites.
        lines += f.readAll().count('\n') - 1;
    }
    EXPECT_EQ(Query(server.conninfo(), "SELECT count(*) FROM site_address"),
              QString::number(lines) + QLatin1Char('\n'));
}

TEST_F(Push, ServerStoppedInTheMiddleLeavesTheRowsOfBefore) {
    ASSERT_EQ(push("berlin", {write("before.txt", history(20, 500))}).exitCode, 0);
    const QString before = tables();
    const QString during = write("during.txt", history(21, 2000));

    // Another session holds the table, so the push waits in its merge, after its COPY.
    const std::unique_ptr<PGconn, void (*)(PGconn*)> holder(
        PQconnectdb(server.conninfo().toUtf8().constData()), PQfinish);
    ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK);
    // BEGIN keeps the transaction open after PQexec returns, so the lock lasts until the server
    // stops. Until then nothing else can read address_state, and a call of tables() here would
    // wait as well.
    PQclear(PQexec(holder.get(), "BEGIN; LOCK TABLE address_state IN ACCESS EXCLUSIVE MODE"));
    QProcess p;
    p.setProcessEnvironment(server.clientEnvironment());
    p.start(QStringLiteral(VINDRA_BIN_DIR "/vindra-history"),
            {QStringLiteral("push"), QStringLiteral("--db"), server.conninfo(),
             QStringLiteral("--site"), QStringLiteral("berlin"), during});
    // Up to 30 s: on a loaded machine the tool's start, its login and its COPY take a while.
    QString waiting;
    for (int i = 0; i < 1500 && waiting != QLatin1String("1\n"); ++i) {
        QThread::msleep(20);
        // Looks at the server's list of sessions, which the held lock does not block. The test on
        // 'WITH%' tells the merge from a wait at some earlier statement: stopping the server
        // sooner would not show that rows already copied are given up.
        waiting = Query(server.conninfo(),
                        "SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                        "'vindra-history' AND wait_event_type = 'Lock' AND query LIKE 'WITH%'");
    }
    ASSERT_EQ(waiting, QStringLiteral("1\n")) << "the push never reached its merge";
    ASSERT_TRUE(server.stop()) << server.failure().toStdString();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 3) << err.toStdString();
    // Losing the server is reported in one line that names its socket folder, so a user can tell
    // which server was meant.
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(server.socketDir())) << err.toStdString();

    // While it is down a push cannot reach it, with the same status.
    const ToolRun down = push("berlin", {during});
    EXPECT_EQ(down.exitCode, 3);
    EXPECT_EQ(down.err.count(QLatin1Char('\n')), 1) << down.err.toStdString();
    EXPECT_TRUE(down.err.contains(server.socketDir())) << down.err.toStdString();

    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    // The interrupted transaction never committed, so the restarted server holds the rows of the
    // first push and none of the second. The same file can then simply be pushed again, and the
    // report matches that of both files.
    EXPECT_EQ(tables(), before);
    const ToolRun again = push("berlin", {during});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    const ToolRun fromFiles =
        fileReport({"--days", "0", "--never", dir.filePath("before.txt"), during});
    EXPECT_EQ(report({"--days", "0", "--never"}).out, fromFiles.out);
}

TEST_F(Push, NamesAndSitesAreStoredAsTheyAre) {
    // A quote, a backslash, a semicolon: stored as they are. PostgreSQL's text cannot hold a
    // NUL: it is stored as U+FFFD, and the push says so, naming the file and address, with
    // status 4.
    const QString file = write(
        "odd.jsonl",
        "{\"address\":\"10.0.0.1\",\"status\":\"silent\",\"response_ms\":null,\"name\":\"a'b\\\\c;"
        "DROP TABLE address_state;--\",\"answer_time\":null,\"last_answer_before\":null}\n"
        "{\"address\":\"10.0.0.2\",\"status\":\"silent\",\"response_ms\":null,\"name\":\"x\\u0000y"
        "'\",\"answer_time\":null,\"last_answer_before\":null}\n");
    const QString site = QStringLiteral("o'hara\\; DELETE FROM site_sweep");
    const ToolRun r = push(site, {file});
    EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(file + QStringLiteral(": the name of 10.0.0.2 holds a NUL")))
        << r.err.toStdString();
    EXPECT_EQ(Query(server.conninfo(), "SELECT address, name FROM site_address ORDER BY address"),
              QStringLiteral("10.0.0.1|a'b\\c;DROP TABLE address_state;--\n"
                             "10.0.0.2|x\uFFFDy'\n"));
    // The site name carries SQL of its own. Finding it whole in site_address, and its sweep of two
    // addresses still in site_sweep, shows that it was handled as a value and not run.
    EXPECT_EQ(Query(server.conninfo(), "SELECT DISTINCT site FROM site_address"), site + "\n");
    EXPECT_EQ(Query(server.conninfo(), "SELECT site, addresses FROM site_sweep"), site + "|2\n");
}

TEST_F(Push, WhatDoesNotReadIsNamedAndTheRestPushed) {
    // A key that is no address as the sweep writes it, and a date that does not read, are left
    // out with their file named: the rest is pushed, with status 4.
    const QString odd = write("odd.txt", "[REPORT]\n10.0.0.1=2026-12-20 10:00:00\nprinter=\n"
                                         "010.0.0.2=2026-12-20 10:00:00\n10.0.0.3=not a date\n"
                                         "10.0.0.4=\n");
    const ToolRun r = push("berlin", {odd});
    EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
    for (const char* named : {": \"printer\" is no IPv4 address", ": \"010.0.0.2\" is no IPv4",
                              ":5: the last answer \"not a date\""})
        EXPECT_TRUE(r.err.contains(odd + QLatin1String(named))) << named << r.err.toStdString();
    EXPECT_EQ(Query(server.conninfo(), "SELECT address, last_answer IS NULL FROM address_state "
                                       "ORDER BY address"),
              QStringLiteral("10.0.0.1|f\n10.0.0.4|t\n"));

    // A results file that does not read stops the push before anything is written.
    const QString before = tables();
    const QString broken = write("broken.csv", results({"10.0.0.7,answered,1,x,yesterday,"}));
    // The readable history comes first in the same push, so unchanged tables show that the files
    // are checked before the first write. Unlike the bad date in a history above, a bad answer
    // time in a results file refuses the whole push.
    const ToolRun refused = push("berlin", {write("more.txt", history(60, 20)), broken});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(broken + QLatin1String(":2:"))) << refused.err.toStdString();
    EXPECT_EQ(tables(), before);
}

TEST_F(Push, TheReadRoleCannotPushThePushRoleCannotErase) {
    ASSERT_EQ(push("berlin", {write("first.txt", history(30, 200))}).exitCode, 0);
    // The roles are made after a first push by the admin has created the tables; the schema test
    // below keeps the same order.
    ASSERT_TRUE(server.makeRoles()) << server.failure().toStdString();
    const QString before = tables();
    // Indexes 150 to 349 against 0 to 199 in the first file: the push role has to update rows that
    // exist as well as insert new ones.
    const QString more = write("more.txt", history(31, 200, 150));
    const ToolRun reader = push("berlin", {more}, QStringLiteral("vindra_read"));
    EXPECT_EQ(reader.exitCode, 2);
    EXPECT_TRUE(reader.err.contains(QLatin1String("permission denied")))
        << reader.err.toStdString();
    EXPECT_EQ(tables(), before);
    const ToolRun reads = RunTool({"report", "--db", server.conninfo("vindra_read"), "--days", "0"},
                                  server.clientEnvironment());
    EXPECT_EQ(reads.exitCode, 0) << reads.err.toStdString();

    const ToolRun pusher = push("berlin", {more}, QStringLiteral("vindra_push"));
    EXPECT_EQ(pusher.exitCode, 0) << pusher.err.toStdString();
    const QString after = tables();
    // Shows that the push did change the tables, so that the comparison with `after` at the end
    // stands for real rows.
    EXPECT_NE(after, before);
    // Nor erase what the sites pushed by an update: answers and probes only move forward.
    const std::pair<const char*, const char*> refused[] = {
        {"DELETE FROM address_state", "permission denied"},
        {"TRUNCATE site_address", "permission denied"},
        {"DELETE FROM site_sweep", "permission denied"},
        {"DROP TABLE address_state", "must be owner"},
        {"ALTER TABLE address_state DISABLE TRIGGER keep_later", "must be owner"},
        {"UPDATE address_state SET last_answer = NULL", "may only move"},
        {"UPDATE site_address SET last_answer = last_answer - interval '1 day'", "may only move"},
        {"UPDATE site_address SET site = 'paris'", "may only move"},
        {"UPDATE address_state SET address = '10.9.9.9' WHERE address = '10.1.0.1'",
         "may only move"},
    };
    for (const auto& [sql, why] : refused) {
        const QString r = Query(server.conninfo("vindra_push"), sql);
        EXPECT_TRUE(r.startsWith("error: ") && r.contains(QLatin1String(why)))
            << sql << ": " << r.toStdString();
    }
    EXPECT_EQ(tables(), after);
}

TEST_F(Push, CredentialsComeFromTheFilesOfLibpqAlone) {
    const QString file = write("h.txt", history(40, 10));
    struct Case {
        const char* name;
        QString conninfo;
    };
    // Both forms of connection string that libpq reads are tried. The message has to point to the
    // pgpass file without repeating the password, since error output often ends up in logs.
    const Case refused[] = {
        {"keyword", server.conninfo() + QStringLiteral(" password=admin-secret")},
        {"URI", QStringLiteral("postgresql://vindra_admin:admin-secret@/vindra?host=") +
                    server.socketDir()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const ToolRun r = RunTool({"push", "--db", c.conninfo, "--site", "berlin", file},
                                  server.clientEnvironment());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String("pgpass"))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("admin-secret"))) << r.err.toStdString();
    }
    // to_regclass gives null for a table that does not exist, so the refusals came before any
    // table was made. This relies on no push having succeeded earlier in this test.
    EXPECT_EQ(Query(server.conninfo(), "SELECT to_regclass('address_state')"),
              QStringLiteral("<null>\n"));
    const ToolRun empty = report({"--days", "0"});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_TRUE(empty.err.contains(QLatin1String("holds no pushed sweeps")))
        << empty.err.toStdString();
    // Without the pgpass file the server refuses the login: nothing reaches it.
    QProcessEnvironment env = server.clientEnvironment();
    // PGPASSFILE tells libpq where to look for passwords, and this path does not exist. The change
    // is made in a local copy, so the last push, with the usual environment, goes through and
    // shows that the file was not the cause.
    env.insert(QStringLiteral("PGPASSFILE"), dir.filePath(QStringLiteral("none")));
    const ToolRun r = RunTool({"push", "--db", server.conninfo(), "--site", "berlin", file}, env);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains(server.socketDir())) << r.err.toStdString();
    EXPECT_EQ(push("berlin", {file}).exitCode, 0);
}

TEST_F(Push, AnEarlierSchemaIsTakenFurtherALaterOneLeftAlone) {
    const QString first = write("first.txt", history(50, 100));
    ASSERT_EQ(push("berlin", {first}).exitCode, 0);
    const QString conninfo = server.conninfo();
    EXPECT_EQ(Query(conninfo, "SELECT version FROM vindra_schema"), "2\n");
    // Version 1 had no rule of updates: what its database looked like.
    ASSERT_EQ(Query(conninfo, "DROP TRIGGER keep_later ON address_state; DROP TRIGGER keep_later "
                              "ON site_address; DROP FUNCTION vindra_refuse_update(); UPDATE "
                              "vindra_schema SET version = 1"),
              QString());
    const QString second = write("second.txt", history(51, 100, 50));
    // A site's role may not take the tables further: it says who may.
    ASSERT_TRUE(server.makeRoles()) << server.failure().toStdString();
    const ToolRun site = push("berlin", {second}, QStringLiteral("vindra_push"));
    EXPECT_EQ(site.exitCode, 2);
    EXPECT_TRUE(site.err.contains(QLatin1String("version 1; this vindra-history needs version 2, "
                                                "to which one push by the tables' owner")))
        << site.err.toStdString();
    EXPECT_EQ(Query(conninfo, "SELECT version FROM vindra_schema"), "1\n");
    // The admin's push does both jobs at once: it takes the schema to version 2, restoring one
    // keep_later trigger on each of the two tables, and stores the file that the site's role could
    // not push.
    const ToolRun r = push("berlin", {second});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Query(conninfo, "SELECT version FROM vindra_schema"), "2\n");
    EXPECT_EQ(Query(conninfo, "SELECT count(*) FROM pg_trigger WHERE tgname = 'keep_later'"),
              "2\n");
    EXPECT_EQ(report({"--days", "0", "--never"}).out,
              fileReport({"--days", "0", "--never", first, second}).out);

    // A version above the tool's own must be refused rather than rewritten. `before` can be taken
    // after this change, because tables() does not read vindra_schema.
    Query(conninfo, "UPDATE vindra_schema SET version = 99");
    const QString before = tables();
    const ToolRun later = push("berlin", {write("later.txt", history(52, 10))});
    EXPECT_EQ(later.exitCode, 2);
    EXPECT_TRUE(later.err.contains(QLatin1String("version 99"))) << later.err.toStdString();
    EXPECT_EQ(tables(), before);
}

} // namespace
