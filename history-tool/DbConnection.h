#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace history_tool::db {

// The binary timestamptz counts microseconds from 2000-01-01 00:00 UTC.
constexpr qint64 PgEpochMs = 946684800000;

// A failure at the database. `lost`: the server could not be reached or the connection broke,
// so nothing of the transaction stands; otherwise the server refused a statement (a right, the
// schema), named by its SQLSTATE.
class DbError : public platform::Error {
  public:
    DbError(const QString& message, bool lost, QByteArray sqlState = {})
        : platform::Error(message), lost_(lost), sqlState_(std::move(sqlState)) {}
    bool lost() const { return lost_; }
    const QByteArray& sqlState() const { return sqlState_; }

  private:
    bool lost_;
    QByteArray sqlState_;
};

// Refuses a connection string that carries a password, in either form libpq reads
// ("password=..." or a URI's "user:password@"): a command line is visible to every user of the
// machine in the process list. Throws platform::Error; the password is not repeated.
void RefusePasswordIn(const QString& conninfo);

struct ResultDeleter {
    void operator()(pg_result* r) const;
};
using Result = std::unique_ptr<pg_result, ResultDeleter>;

struct ConnDeleter {
    void operator()(pg_conn* c) const;
};

// A value bound to a statement's parameter: text, or std::nullopt for NULL.
using Param = std::optional<QByteArray>;

// One libpq connection, in UTF-8, named "vindra-history" to the server.
class Connection {
  public:
    explicit Connection(const QString& conninfo);

    // "socket /run/postgresql port 5432, database vindra": where the messages say it failed.
    QString server() const;

    // Runs one statement with its parameters bound (never put into the text). Answers the
    // result; `binary` asks for the binary form of each column. Throws DbError.
    Result exec(const char* sql, const std::vector<Param>& params = {}, bool binary = false);
    // COPY ... FROM STDIN with `data` as the whole of its input.
    void copyIn(const char* sql, const QByteArray& data);

  private:
    [[noreturn]] void fail(const pg_result* result, const QString& what) const;
    // Closed also when the constructor throws, which a destructor of ours would not be.
    std::unique_ptr<pg_conn, ConnDeleter> conn_;
};

} // namespace history_tool::db
