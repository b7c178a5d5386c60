// vindra-history push and report --db against a PostgreSQL server of the run's own (the tests'
// harness: a temporary folder, a Unix socket, fsync off), timed as a site's timer runs them: the
// program started, its files read, the transaction committed, the list written to a file.
//   1. a push of one sweep's results file of 65 536 rows into empty tables, and the push of the
//      next sweep of the same addresses an hour later (every row then an update of both tables);
//   2. 16 sites' sweeps of 65 536 addresses each pushed, and the report over the 1 048 576
//      addresses from the database, beside the same report over the 16 sites' history files
//      (the file report is the peer: what a site had before the database).
// Runs: build/bin/db_push_bench [ROUNDS] (default 3, the best of them is printed).
#include "tests/db/support/PgServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

namespace {

constexpr int Rows = 65536;
constexpr int Sites = 16;

QString addressText(int site, int i) {
    return QStringLiteral("10.%1.%2.%3").arg(site).arg(i >> 8).arg(i & 255);
}

// One sweep of 10.SITE.0.0/16: a third answered at the sweep, the rest silent, half of them with
// an answer 90 days before and half never answered.
void writeSweep(const QString& results, const QString& history, int site, const QDateTime& now) {
    QFile r(results), h(history);
    if (!r.open(QIODevice::WriteOnly) || !h.open(QIODevice::WriteOnly))
        qFatal("cannot write the sweep's files");
    r.write("address,status,response_ms,name,answer_time,last_answer_before\n");
    h.write("[REPORT]\n");
    const QString before = now.addDays(-90).toString(Qt::ISODate);
    for (int i = 0; i < Rows; ++i) {
        const QString address = addressText(site, i);
        const QString answer = now.addSecs(-Rows + i).toString(Qt::ISODate);
        const QString was = i % 2 ? before : QString();
        if (i % 3 == 0) {
            r.write(QStringLiteral("%1,answered,1,host-%2.site%3.lab,%4,%5\n")
                        .arg(address)
                        .arg(i)
                        .arg(site)
                        .arg(answer, was)
                        .toUtf8());
            h.write((address + QLatin1Char('=') +
                     now.addSecs(-Rows + i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                     QLatin1Char('\n'))
                        .toUtf8());
        } else {
            r.write(QStringLiteral("%1,silent,,,,%2\n").arg(address, was).toUtf8());
            h.write((address + QLatin1Char('=') +
                     (was.isEmpty()
                          ? QString()
                          : now.addDays(-90).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) +
                     QLatin1Char('\n'))
                        .toUtf8());
        }
    }
}

// Wall time of one run in seconds; its output goes to `output`.
double timed(const QStringList& arguments, const QProcessEnvironment& env, const QString& output) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(output);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(VINDRA_BIN_DIR "/vindra-history"), arguments);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        qFatal("vindra-history %s: status %d: %s", qPrintable(arguments.join(' ')), p.exitCode(),
               p.readAllStandardError().constData());
    return double(t.nsecsElapsed()) / 1e9;
}

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex().left(16);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    PgServer server;
    if (!server.failure().isEmpty()) {
        std::fprintf(stderr, "db_push_bench: %s\n", qPrintable(server.failure()));
        return 1;
    }
    QTemporaryDir dir;
    const QProcessEnvironment env = server.clientEnvironment();
    const QDateTime now = QDateTime::currentDateTime();
    QStringList results, histories;
    for (int s = 0; s < Sites; ++s) {
        results << dir.filePath(QStringLiteral("site%1.csv").arg(s));
        histories << dir.filePath(QStringLiteral("site%1.txt").arg(s));
        writeSweep(results.last(), histories.last(), s, now);
    }
    // The next sweep of site 0, an hour later: the host replaces the file at the sweep's end.
    const QString next = dir.filePath(QStringLiteral("next.csv"));
    writeSweep(next, dir.filePath(QStringLiteral("next.txt")), 0, now.addSecs(3600));
    QFile nextFile(next);
    if (!nextFile.open(QIODevice::ReadWrite) ||
        !nextFile.setFileTime(now.addSecs(3600), QFileDevice::FileModificationTime))
        qFatal("cannot date the next sweep's file");
    nextFile.close();
    const QString out = dir.filePath(QStringLiteral("out"));
    const auto pushFile = [&](const QString& file, int site, const QString& database) {
        return timed({QStringLiteral("push"), QStringLiteral("--db"),
                      server.conninfo(QStringLiteral("vindra_admin"), database),
                      QStringLiteral("--site"), QStringLiteral("site%1").arg(site), file},
                     env, out);
    };
    const auto push = [&](int site, const QString& database) {
        return pushFile(results[site], site, database);
    };

    double fresh = 1e9, again = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const QString database = QStringLiteral("push%1").arg(round);
        Query(server.conninfo(), QStringLiteral("CREATE DATABASE ") + database);
        fresh = qMin(fresh, push(0, database));
        again = qMin(again, pushFile(next, 0, database));
    }
    std::printf("push of %d rows: %.3f s into empty tables, %.3f s for the next sweep (goal: under "
                "2 s)\n",
                Rows, fresh, again);

    for (int s = 0; s < Sites; ++s)
        push(s, QStringLiteral("vindra"));
    const QStringList reportArguments{QStringLiteral("report"), QStringLiteral("--days"),
                                      QStringLiteral("60"), QStringLiteral("--never")};
    double fromDb = 1e9, fromFiles = 1e9;
    const QString dbOut = dir.filePath(QStringLiteral("db.txt"));
    const QString filesOut = dir.filePath(QStringLiteral("files.txt"));
    for (int round = 0; round < rounds; ++round) {
        fromDb = qMin(
            fromDb, timed(reportArguments + QStringList{QStringLiteral("--db"), server.conninfo()},
                          env, dbOut));
        fromFiles = qMin(fromFiles, timed(reportArguments + histories, env, filesOut));
    }
    QFile listed(dbOut);
    listed.open(QIODevice::ReadOnly);
    const qint64 lines = listed.readAll().count('\n');
    std::printf("report over %d addresses of %d sites, %lld listed: %.3f s from the database, "
                "%.3f s from the %d history files (ratio %.2f; goal: under 3 s); lists %s\n",
                Rows * Sites, Sites, lines, fromDb, fromFiles, Sites, fromDb / fromFiles,
                digest(dbOut) == digest(filesOut) ? "equal" : "DIFFER");
    return digest(dbOut) == digest(filesOut) ? 0 : 1;
}
