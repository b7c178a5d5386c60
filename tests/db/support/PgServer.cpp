/*
 * Brings up a private PostgreSQL server for a test and runs SQL and the vindra-history program for
 * it. The constructor goes through the steps in order, from finding the binaries to creating the
 * database, and stops at the first one that sets failure_, so a test reads failure() before
 * anything else. Server programs go through run(), which changes user when the process is root.
 * Query() and RunTool() are clients: they stay with the process's own user and find passwords
 * through PGPASSFILE.
 */
#include "PgServer.h"

#include <QDir>
#include <QFile>
#include <QVersionNumber>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// The watchdog's shell command in start() spells this user name out again, so the two must change
// together.
const char* const ServerUser = "nobody";

// Debian keeps each major version's programs in /usr/lib/postgresql/NN/bin; the newest serves.
QString serverBinaries() {
    // A folder given here is taken unchecked; a wrong one shows up when initdb cannot be started.
    const QString fromEnv = qEnvironmentVariable("VINDRA_PG_BINDIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QString best;
    QVersionNumber bestVersion;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString& v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Versions compare as numbers: as text "9.6" would beat "16". A folder whose name does not
        // begin with a number gives a null version, which is not greater than the null start
        // value, so it is passed over.
        const QVersionNumber version = QVersionNumber::fromString(v);
        if (QFile::exists(root.filePath(v + QStringLiteral("/bin/pg_ctl"))) &&
            version > bestVersion) {
            best = root.filePath(v + QStringLiteral("/bin"));
            bestVersion = version;
        }
    }
    return best;
}

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions mode) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.setPermissions(mode);
}

const char* const AdminPassword = "admin-secret";

} // namespace

PgServer::PgServer() : bin_(serverBinaries()) {
    if (bin_.isEmpty()) {
        failure_ = QStringLiteral("no /usr/lib/postgresql/*/bin/pg_ctl: scripts/setup.sh installs "
                                  "the package postgresql");
        return;
    }
    if (!dir_.isValid()) {
        failure_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString pw = dir_.filePath(QStringLiteral("pw"));
    writeFile(pw, AdminPassword, QFile::ReadOwner | QFile::WriteOwner);
    // The clients run as this process; libpq reads a pgpass file only at mode 0600.
    writeFile(dir_.filePath(QStringLiteral("pgpass")),
              QByteArray("*:*:*:vindra_admin:") + AdminPassword +
                  "\n*:*:*:vindra_push:push-secret\n*:*:*:vindra_read:read-secret\n",
              QFile::ReadOwner | QFile::WriteOwner);
    // The test's own queries, too.
    qputenv("PGPASSFILE", QFile::encodeName(dir_.filePath(QStringLiteral("pgpass"))));
    // Only root can give files away. The server's user needs the folder, to create data, socket
    // and log in it, and pw, which initdb reads; pgpass stays with this process, whose clients
    // read it.
    if (geteuid() == 0) {
        const passwd* user = getpwnam(ServerUser);
        if (!user ||
            chown(QFile::encodeName(dir_.path()).constData(), user->pw_uid, user->pw_gid) != 0 ||
            chown(QFile::encodeName(pw).constData(), user->pw_uid, user->pw_gid) != 0) {
            failure_ = QStringLiteral("cannot hand the folder to the user nobody");
            return;
        }
    }
    if (!run(bin_ + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-U"),
              QStringLiteral("vindra_admin"), QStringLiteral("--pwfile"), pw, QStringLiteral("-A"),
              QStringLiteral("scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             true))
        return;
    // initdb has stored the password in the cluster by now; clients take theirs from pgpass.
    QFile::remove(pw);
    if (!start())
        return;
    // The database vindra does not exist yet, so this login goes to postgres, which initdb
    // creates.
    const QString made = Query(conninfo(QStringLiteral("vindra_admin"), QStringLiteral("postgres")),
                               QStringLiteral("CREATE DATABASE vindra"));
    if (made.startsWith(QLatin1String("error")))
        failure_ = made;
}

PgServer::~PgServer() {
    // A server that never started, or that the test has stopped itself, is left alone.
    if (running_)
        stop();
}

// Runs a program to its end and returns true only for a normal exit with code 0. Otherwise
// failure_ receives the command line, its output and the server's log if there is one. Success
// does not clear failure_, so an earlier message stays.
bool PgServer::run(const QString& program, const QStringList& arguments, bool asServerUser) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (asServerUser && geteuid() == 0)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QLatin1String(ServerUser), QStringLiteral("--"),
                            program} +
                    arguments);
    else
        p.start(program, arguments);
    // waitForFinished() is also false when the program could not be started, not just after 60
    // seconds.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QFile log(dir_.filePath(QStringLiteral("log")));
        failure_ =
            program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
            QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll()) +
            (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString());
        return false;
    }
    return true;
}

bool PgServer::start() {
    const QString data = dir_.filePath(QStringLiteral("data"));
    // No TCP at all, the socket in the test's folder; no fsync, the data lives as long as the test.
    if (!run(bin_ + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-l"),
              dir_.filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("-t"),
              QStringLiteral("60"), QStringLiteral("-o"),
              QStringLiteral("-c listen_addresses= -c unix_socket_directories=%1 -c fsync=off "
                             "-c max_connections=40")
                  .arg(dir_.path()),
              QStringLiteral("start")},
             true))
        return false;
    // With -w, pg_ctl returns success only once the server is up, so clients may connect from here
    // on.
    running_ = true;
    watchdog_ = std::make_unique<QProcess>();
    const QString stop =
        bin_ + QStringLiteral("/pg_ctl -D ") + data + QStringLiteral(" stop -m immediate");
    // It waits for its input to end, which happens when this process ends; a normal stop ends it
    // first (QProcess kills it on destruction).
    watchdog_->start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("cat >/dev/null; %1%2 >/dev/null 2>&1")
             .arg(geteuid() == 0 ? QStringLiteral("runuser -u nobody -- ") : QString(), stop)});
    watchdog_->waitForStarted();
    return true;
}

// The watchdog goes first: killing its shell before the pipe closes keeps it from running its own
// immediate stop beside this one. After a stop, start() can bring the same data up again.
bool PgServer::stop() {
    if (watchdog_) {
        watchdog_->kill();
        watchdog_->waitForFinished();
        watchdog_.reset();
    }
    // Cleared before the attempt, so the destructor does not repeat a stop that failed.
    running_ = false;
    // A fast stop disconnects open clients instead of waiting for them to leave.
    return run(bin_ + QStringLiteral("/pg_ctl"),
               {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-w"),
                QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")},
               true);
}

// Needs a running server. The passwords set here must match the pgpass lines the constructor
// wrote, or logins of these two roles fail.
bool PgServer::makeRoles() {
    QFile sql(QStringLiteral(VINDRA_SOURCE_DIR "/contrib/vindra-roles.sql"));
    if (!sql.open(QIODevice::ReadOnly)) {
        failure_ = QStringLiteral("no contrib/vindra-roles.sql");
        return false;
    }
    for (const QString& statement :
         {QString::fromUtf8(sql.readAll()),
          QStringLiteral("ALTER ROLE vindra_push PASSWORD 'push-secret'; "
                         "ALTER ROLE vindra_read PASSWORD 'read-secret'")}) {
        const QString r = Query(conninfo(), statement);
        if (r.startsWith(QLatin1String("error"))) {
            failure_ = r;
            return false;
        }
    }
    return true;
}

QString PgServer::conninfo(const QString& role, const QString& database) const {
    // A host that begins with a slash is a socket folder to libpq. The role vindra_read gives
    // "host=<folder> dbname=vindra user=vindra_read"; the password is left to pgpass.
    return QStringLiteral("host=%1 dbname=%2 user=%3").arg(dir_.path(), database, role);
}

QProcessEnvironment PgServer::clientEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Variables such as PGHOST or PGUSER would fill in whatever a client leaves unsaid. keys()
    // returns a list of its own, so removing inside the loop is fine.
    for (const QString& name : env.keys())
        if (name.startsWith(QLatin1String("PG")))
            env.remove(name);
    env.insert(QStringLiteral("PGPASSFILE"), dir_.filePath(QStringLiteral("pgpass")));
    return env;
}

// Opens and closes a connection for each call, so session settings and open transactions do not
// carry over.
QString Query(const QString& conninfo, const QString& sql) {
    // The tests' own look at the tables, through libpq alone.
    PGconn* conn = PQconnectdb(conninfo.toUtf8().constData());
    QString out;
    if (PQstatus(conn) != CONNECTION_OK) {
        out = QStringLiteral("error: ") + QString::fromUtf8(PQerrorMessage(conn));
    } else {
        // Several statements may come in one string; the result is that of the last one run, and
        // an error ends the string there.
        PGresult* r = PQexec(conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            out = QStringLiteral("error: ") + QString::fromUtf8(PQresultErrorMessage(r));
        } else {
            // A command without rows leaves the text empty, which callers take as success. A row
            // of 1 and NULL becomes "1|<null>" and a line end.
            for (int i = 0; i < PQntuples(r); ++i) {
                QStringList fields;
                for (int j = 0; j < PQnfields(r); ++j)
                    fields << (PQgetisnull(r, i, j) ? QStringLiteral("<null>")
                                                    : QString::fromUtf8(PQgetvalue(r, i, j)));
                out += fields.join(QLatin1Char('|')) + QLatin1Char('\n');
            }
        }
        PQclear(r);
    }
    PQfinish(conn);
    return out;
}

ToolRun RunTool(const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VINDRA_BIN_DIR "/vindra-history"), arguments);
    ToolRun run;
    // A tool that cannot start or runs past two minutes gives exit code -1 and empty streams; a
    // crash also gives -1, but with the output it wrote.
    if (!p.waitForFinished(120000))
        return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}
