/*
 * Fetches the report's rows from the database: connects, throws when the tables were never made,
 * runs one of two queries and decodes the binary rows into a MergedHistory. The server applies the
 * time limit and the sort, so the entries arrive in address order and already filtered.
 */
#include "DbReport.h"

#include "DbConnection.h"
#include "DbSchema.h"
#include "probing/core/RangeWalk.h"

#include <QCoreApplication>
#include <QtEndian>
#include <libpq-fe.h>

namespace history_tool::db {

namespace {

// In the binary form each row is read without text: inet is family, bits, cidr, length and the
// address; timestamptz the microseconds since 2000-01-01 UTC.
const char* const AllSites = "SELECT address, last_answer FROM address_state WHERE family(address) "
                             "= 4 AND (last_answer < $1 OR ($2 AND last_answer IS NULL)) ORDER BY "
                             "address";
const char* const OneSite = "SELECT address, last_answer FROM site_address WHERE site = $3 AND "
                            "family(address) = 4 AND (last_answer < $1 OR ($2 AND last_answer IS "
                            "NULL)) ORDER BY address";

} // namespace

MergedHistory ReadReportEntries(const QString& conninfo, const QString& site, const QDateTime& now,
                                int days, bool never) {
    Connection db(conninfo);
    if (DatabaseSchemaVersion(db) == 0)
        throw DbError(QCoreApplication::translate("HistoryDb",
                                                  "the database server %1 holds no pushed "
                                                  "sweeps: vindra-history push makes its tables")
                          .arg(db.server()),
                      false);
    // The days come off in local time, so a span across a clock change still counts calendar days;
    // the UTC text ends in Z, which keeps the session's time zone out of it.
    const QByteArray limit =
        now.toLocalTime().addDays(-days).toUTC().toString(Qt::ISODateWithMs).toUtf8();
    // $1 and $2 mean the same in both queries; $3 stands only in OneSite, so it is bound only when
    // a site is given.
    std::vector<Param> params{limit, QByteArray(never ? "true" : "false")};
    if (!site.isEmpty())
        params.push_back(site.toUtf8());
    const Result r = db.exec(site.isEmpty() ? AllSites : OneSite, params, true);
    MergedHistory merged;
    const int rows = PQntuples(r.get());
    merged.entries.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        HistoryEntry e;
        quint32 address = 0;
        memcpy(&address, PQgetvalue(r.get(), i, 0) + 4, 4);
        e.address = AddressText(qFromBigEndian(address));
        if (!PQgetisnull(r.get(), i, 1)) {
            qint64 us = 0;
            memcpy(&us, PQgetvalue(r.get(), i, 1), 8);
            // 86400000000 microseconds give 86400000 + 946684800000 = 946771200000 ms, 2000-01-02
            // 00:00 UTC.
            e.answered = qFromBigEndian(us) / 1000 + PgEpochMs;
        }
        merged.entries.push_back(std::move(e));
    }
    return merged;
}

} // namespace history_tool::db
