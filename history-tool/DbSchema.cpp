#include "DbSchema.h"

#include "DbConnection.h"

#include <QCoreApplication>
#include <libpq-fe.h>

namespace history_tool::db {

namespace {

// Step n takes the tables from version n to n + 1; a later version appends a step and never
// changes one that a database may already have run.
const char* const Steps[] = {
    // 1: the state of each address over all sites and per site, and the sweeps pushed.
    R"sql(
CREATE TABLE vindra_schema (version integer NOT NULL);
INSERT INTO vindra_schema VALUES (0);
CREATE TABLE address_state (
    address inet PRIMARY KEY,
    last_answer timestamptz,
    answer_site text,
    seen_by text,
    mac macaddr,
    vendor text,
    name text,
    first_probed timestamptz,
    last_probed timestamptz
);
CREATE TABLE site_address (
    site text NOT NULL,
    address inet NOT NULL,
    last_answer timestamptz,
    seen_by text,
    mac macaddr,
    vendor text,
    name text,
    first_probed timestamptz,
    last_probed timestamptz,
    PRIMARY KEY (site, address)
);
CREATE TABLE site_sweep (
    site text NOT NULL,
    started timestamptz,
    ended timestamptz NOT NULL,
    addresses integer NOT NULL,
    answered integer NOT NULL,
    present integer NOT NULL,
    silent integer NOT NULL,
    absent integer NOT NULL,
    unknown_host integer NOT NULL,
    PRIMARY KEY (site, ended)
);
)sql",
    // 2: what a row holds only moves forward, whoever updates it: a later answer and last probe,
    // an earlier first probe, the same address and site. The merge never does otherwise, so the
    // rule holds back only a role that may update (a site's) from erasing what others pushed. The
    // test is the trigger's condition, which costs no function call per row.
    // The tables' owner may lift it for a repair: ALTER TABLE ... DISABLE TRIGGER keep_later.
    R"sql(
CREATE FUNCTION vindra_refuse_update() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION 'an update of % may only move its answer and probes forward', OLD.address
        USING ERRCODE = 'check_violation';
END
$$;
CREATE TRIGGER keep_later BEFORE UPDATE ON address_state FOR EACH ROW
    WHEN (NEW.address IS DISTINCT FROM OLD.address
          OR NEW.last_answer IS DISTINCT FROM GREATEST(OLD.last_answer, NEW.last_answer)
          OR NEW.last_probed IS DISTINCT FROM GREATEST(OLD.last_probed, NEW.last_probed)
          OR NEW.first_probed IS DISTINCT FROM LEAST(OLD.first_probed, NEW.first_probed))
    EXECUTE FUNCTION vindra_refuse_update();
CREATE TRIGGER keep_later BEFORE UPDATE ON site_address FOR EACH ROW
    WHEN (NEW.site IS DISTINCT FROM OLD.site OR NEW.address IS DISTINCT FROM OLD.address
          OR NEW.last_answer IS DISTINCT FROM GREATEST(OLD.last_answer, NEW.last_answer)
          OR NEW.last_probed IS DISTINCT FROM GREATEST(OLD.last_probed, NEW.last_probed)
          OR NEW.first_probed IS DISTINCT FROM LEAST(OLD.first_probed, NEW.first_probed))
    EXECUTE FUNCTION vindra_refuse_update();
)sql",
};
static_assert(sizeof Steps / sizeof Steps[0] == SchemaVersion, "one step per version");

// Any fixed number, the same in every vindra-history: pushes that start at once on a new
// database wait here for the first to make the tables.
constexpr const char* SchemaLock = "SELECT pg_advisory_xact_lock(7368229411)";

} // namespace

int DatabaseSchemaVersion(Connection& db) {
    // From pg_class itself, not the session's cache of names, which still holds "none" when
    // another push made the table while this one waited for the lock.
    const Result table = db.exec("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE "
                                 "schemaname = current_schema() AND tablename = 'vindra_schema')");
    if (PQgetvalue(table.get(), 0, 0)[0] != 't')
        return 0;
    const Result r = db.exec("SELECT max(version) FROM vindra_schema");
    return QByteArray(PQgetvalue(r.get(), 0, 0)).toInt();
}

void EnsureSchema(Connection& db) {
    int version = DatabaseSchemaVersion(db);
    if (version == SchemaVersion)
        return;
    db.exec("BEGIN");
    db.exec(SchemaLock);
    version = DatabaseSchemaVersion(db);
    if (version > SchemaVersion)
        throw DbError(QCoreApplication::translate("HistoryDb",
                                                  "the database server %1 holds the tables of "
                                                  "version %2, made by a later vindra-history; "
                                                  "this one knows version %3 and leaves them "
                                                  "alone")
                          .arg(db.server())
                          .arg(version)
                          .arg(SchemaVersion),
                      false);
    try {
        for (int step = version; step < SchemaVersion; ++step)
            db.exec(Steps[step]);
        db.exec("UPDATE vindra_schema SET version = $1", {QByteArray::number(SchemaVersion)});
    } catch (const DbError& e) {
        // A site's role may not make or change tables: say who can.
        if (version == 0 || e.lost())
            throw;
        throw DbError(QCoreApplication::translate("HistoryDb",
                                                  "the database server %1 holds the tables of "
                                                  "version %2; this vindra-history needs version "
                                                  "%3, to which one push by the tables' owner "
                                                  "takes them (%4)")
                          .arg(db.server())
                          .arg(version)
                          .arg(SchemaVersion)
                          .arg(e.message()),
                      false, e.sqlState());
    }
    db.exec("COMMIT");
}

} // namespace history_tool::db
