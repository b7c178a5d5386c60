#pragma once

namespace history_tool::db {

class Connection;

// The version of the tables this program reads and writes (table vindra_schema holds the one in
// the database).
constexpr int SchemaVersion = 2;

// Brings the database's tables to SchemaVersion: makes them on first use, runs each step from the
// version found up, in one transaction under a lock, so pushes starting at once neither make
// them twice nor see half of them. Only the tables' owner (or one who may create them) changes
// anything; for everybody else an up-to-date database costs one query. Throws DbError, also for
// a database of a later version than this program knows.
void EnsureSchema(Connection& db);

// The version in the database: 0 when it holds no tables of ours. Throws DbError.
int DatabaseSchemaVersion(Connection& db);

} // namespace history_tool::db
