/*
 * Opens a PostgreSQL connection through libpq, runs statements and bulk COPY loads on it, and
 * turns failures into exceptions. The constructor checks the connection string with
 * RefusePasswordIn before it connects, and throws unless the connection is up. exec and copyIn
 * work on the same conn_ and pass their failures to fail, which never returns normally; the code
 * after those calls relies on that. The two deleters free results and the connection, also when an
 * exception unwinds the stack.
 */
#include "DbConnection.h"

#include <QCoreApplication>
#include <libpq-fe.h>

namespace history_tool::db {

namespace {

// libpq's messages run over several lines (a hint indented below); ours are one line each.
QString oneLine(const char* text) {
    QString s = QString::fromUtf8(text).trimmed();
    // The newline with its tab goes first; replacing single newlines before it would leave the
    // tabs in the text.
    s.replace(QLatin1String("\n\t"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1String(" "));
    return s;
}

} // namespace

void ResultDeleter::operator()(pg_result* r) const {
    PQclear(r);
}

void ConnDeleter::operator()(pg_conn* c) const {
    PQfinish(c);
}

// Parses the string without connecting. PQconninfoParse fills in no defaults, so a password from
// the environment or a password file does not count here.
void RefusePasswordIn(const QString& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        const QString why =
            error ? oneLine(error) : QCoreApplication::translate("HistoryDb", "out of memory");
        // The message was copied into why above, so libpq's buffer can go before the throw.
        PQfreemem(error);
        throw platform::Error(QCoreApplication::translate("HistoryDb",
                                                          "--db does not read as a connection "
                                                          "string: %1")
                                  .arg(why));
    }
    bool password = false;
    // The array lists each option libpq knows and ends at a null keyword; val is null for those
    // the string leaves out. An empty password counts as none.
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        password = password || (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val);
    PQconninfoFree(options);
    if (password)
        throw platform::Error(QCoreApplication::translate(
            "HistoryDb", "--db carries a password, which every user of this machine can read "
                         "in the process list; put it into ~/.pgpass (mode 0600), the file "
                         "PGPASSFILE names, or a service of PGSERVICEFILE instead"));
}

Connection::Connection(const QString& conninfo) {
    RefusePasswordIn(conninfo);
    // Must outlive the connect call, since values holds a bare pointer into it.
    const QByteArray info = conninfo.toUtf8();
    // A server that never answers must not hold an unattended run for the system's TCP
    // time-out; the connection string or PGCONNECT_TIMEOUT may set another.
    const bool timeoutSet = !qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT");
    std::vector<const char*> keys, values;
    if (!timeoutSet) {
        keys.push_back("connect_timeout");
        values.push_back("20");
    }
    // The final 1 passed to PQconnectdbParams expands dbname as a whole connection string, and
    // later entries override earlier ones. So a connect_timeout in the string beats the 20 seconds
    // pushed before it, while client_encoding after it stays UTF8 whatever the string says.
    keys.insert(keys.end(), {"dbname", "client_encoding", "fallback_application_name", nullptr});
    values.insert(values.end(), {info.constData(), "UTF8", "vindra-history", nullptr});
    conn_.reset(PQconnectdbParams(keys.data(), values.data(), 1));
    if (!conn_)
        throw DbError(QCoreApplication::translate("HistoryDb", "out of memory"), true);
    if (PQstatus(conn_.get()) != CONNECTION_OK)
        throw DbError(
            QCoreApplication::translate("HistoryDb", "cannot reach the database server %1: %2")
                .arg(server(), oneLine(PQerrorMessage(conn_.get()))),
            true);
}

// libpq reports a Unix socket's directory as the host, so "/tmp" with port 5432 reads "socket /tmp
// port 5432".
QString Connection::server() const {
    const QString host = QString::fromUtf8(PQhost(conn_.get()));
    const QString where = host.startsWith(QLatin1Char('/'))
                              ? QCoreApplication::translate("HistoryDb", "socket %1").arg(host)
                              : host;
    return QCoreApplication::translate("HistoryDb", "%1 port %2, database %3")
        .arg(where, QString::fromUtf8(PQport(conn_.get())), QString::fromUtf8(PQdb(conn_.get())));
}

// result may be null; the message then comes from the connection. The texts are copied into the
// exception, so the caller's result may be freed as it unwinds.
void Connection::fail(const pg_result* result, const QString& what) const {
    const bool lost = PQstatus(conn_.get()) != CONNECTION_OK;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // The server's own words without the statement it quotes.
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString message = oneLine(primary  ? primary
                                    : result ? PQresultErrorMessage(result)
                                             : PQerrorMessage(conn_.get()));
    if (lost)
        throw DbError(QCoreApplication::translate("HistoryDb",
                                                  "lost the connection to the database server "
                                                  "%1 during %2: %3")
                          .arg(server(), what, message),
                      true);
    throw DbError(QCoreApplication::translate("HistoryDb", "the database server %1 refused %2: %3")
                      .arg(server(), what, message),
                  false, QByteArray(state ? state : ""));
}

// An empty optional is sent as SQL NULL. Values travel as zero-terminated text; binary concerns
// only the format of the returned rows.
Result Connection::exec(const char* sql, const std::vector<Param>& params, bool binary) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& p : params)
        values.push_back(p ? p->constData() : nullptr);
    // Without parameters the simple protocol, which also runs several statements (the schema's
    // steps); with them the extended one, which keeps every value out of the text.
    Result r(params.empty() && !binary
                 ? PQexec(conn_.get(), sql)
                 : PQexecParams(conn_.get(), sql, int(values.size()), nullptr, values.data(),
                                nullptr, nullptr, binary ? 1 : 0));
    // libpq returns no result at all when, for example, memory runs out; that counts as a failure
    // too.
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // The statement's first word says which step it was (BEGIN, COPY, INSERT, SELECT).
        const QString first = QString::fromLatin1(sql).simplified().section(QLatin1Char(' '), 0, 0);
        fail(r.get(), first);
    }
    return r;
}

void Connection::copyIn(const char* sql, const QByteArray& data) {
    Result start(PQexec(conn_.get(), sql));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN)
        fail(start.get(), QStringLiteral("COPY"));
    // In pieces, so a lost server shows at the piece it happened in.
    constexpr qsizetype Piece = 1 << 20;
    // 2.5 MiB goes out as 1 MiB, 1 MiB and 0.5 MiB. A piece may end in the middle of a row, as the
    // server joins the stream; empty data sends none.
    for (qsizetype at = 0; at < data.size(); at += Piece)
        if (PQputCopyData(conn_.get(), data.constData() + at, int(qMin(Piece, data.size() - at))) !=
            1)
            fail(nullptr, QStringLiteral("COPY"));
    // A null message ends the copy normally; a text here would make the server abort it.
    if (PQputCopyEnd(conn_.get(), nullptr) != 1)
        fail(nullptr, QStringLiteral("COPY"));
    bool failed = false;
    Result last;
    // Rows the server rejects show up only here, as the calls above merely queue data. Results are
    // read until null, which ends the command, and the first failure is kept for the report.
    while (Result r{PQgetResult(conn_.get())}) {
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && !failed) {
            failed = true;
            last = std::move(r);
        }
    }
    if (failed)
        fail(last.get(), QStringLiteral("COPY"));
}

} // namespace history_tool::db
