#pragma once

// A PostgreSQL server of a test's own: initdb into a temporary folder, started by pg_ctl on a
// Unix socket in that folder (no TCP port), stopped when the object goes, also when the test
// fails. Run as root (CI), the server runs as the user nobody, since postgres refuses root; the
// folder is handed to nobody, nothing else on the machine changes. Every login needs a password
// (scram-sha-256), which the clients find in the folder's pgpass file through PGPASSFILE: the
// roles vindra_admin (the superuser, owner of the database vindra), and the README's vindra_push
// and vindra_read once makeRoles() has run.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

class PgServer {
  public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Empty when the server runs; otherwise what went wrong, with the server's log.
    const QString& failure() const { return failure_; }

    QString socketDir() const { return dir_.path(); }
    QString conninfo(const QString& role = QStringLiteral("vindra_admin"),
                     const QString& database = QStringLiteral("vindra")) const;
    // The environment of a client: PGPASSFILE set, none of libpq's other variables.
    QProcessEnvironment clientEnvironment() const;

    bool stop();
    bool start();
    // The roles of the README, made by its SQL (contrib/vindra-roles.sql) once the tables are.
    bool makeRoles();

  private:
    bool run(const QString& program, const QStringList& arguments, bool asServerUser);
    QTemporaryDir dir_;
    QString bin_;
    QString failure_;
    bool running_ = false;
    // Stops the server when this process ends without doing so (a crash, a time-out).
    std::unique_ptr<QProcess> watchdog_;
};

// Rows of a query as text, a row a line, fields joined by "|", NULL as "<null>"; or "error: ..."
QString Query(const QString& conninfo, const QString& sql);

// vindra-history with `arguments`, in `env`: its exit code and both streams.
struct ToolRun {
    int exitCode = -1;
    QString out, err;
};
ToolRun RunTool(const QStringList& arguments, const QProcessEnvironment& env);

// QString in a failure's message as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
