-- The two roles of a database that many sites push into (see the README, "Many sites"). Run once
-- by the owner of the tables, after the first push has made them:
--     psql "host=db.example.org dbname=vindra user=vindra_admin sslmode=verify-full" -f vindra-roles.sql
-- then give each role its password with psql's \password, and each site its line in ~/.pgpass.

-- A site's timer pushes: it merges rows into the address tables (the merge reads the rows it
-- compares with) and adds its sweeps. It can neither delete, empty nor change the tables, and the
-- tables' rule (trigger keep_later) lets an update only move answers and probes forward.
CREATE ROLE vindra_push LOGIN;
GRANT SELECT ON vindra_schema TO vindra_push;
GRANT SELECT, INSERT, UPDATE ON address_state, site_address TO vindra_push;
GRANT INSERT ON site_sweep TO vindra_push;

-- The people who keep the addresses read: the report, and any query of their own.
CREATE ROLE vindra_read LOGIN;
GRANT SELECT ON vindra_schema, address_state, site_address, site_sweep TO vindra_read;
