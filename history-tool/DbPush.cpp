#include "DbPush.h"

#include "DbConnection.h"
#include "DbSchema.h"
#include "HistoryMerger.h"
#include "HistoryTool.h"
#include "platform/Error.h"
#include "probing/core/RangeWalk.h"
#include "probing/core/ResultsFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtEndian>
#include <string>

namespace history_tool::db {

namespace {

// The canonical address text (as the sweep writes it) as a number; std::nullopt for any other.
std::optional<quint32> addressOf(const QString& text) {
    try {
        const Octets o = ReadAddressText(text);
        for (qint32 octet : o)
            if (octet < 0 || octet > 255)
                return std::nullopt;
        if (AddressText(o) != text)
            return std::nullopt;
        return AddressNumber(o);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

std::optional<std::array<quint8, 6>> macOf(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return std::nullopt;
    const auto hex = [](QChar c) { return QStringLiteral("0123456789abcdefABCDEF").contains(c); };
    std::array<quint8, 6> mac{};
    for (size_t i = 0; i < 6; ++i) {
        const QString& part = parts[int(i)];
        if (part.size() != 2 || !hex(part[0]) || !hex(part[1]))
            return std::nullopt;
        mac[i] = quint8(part.toUInt(nullptr, 16));
    }
    return mac;
}

// PostgreSQL's text holds no NUL: it becomes U+FFFD, the character that stands for one that
// cannot be shown, and a note names the row, so the rest of the name and of the push stand.
QString storable(QString text, const QString& file, const QString& address, const char* column,
                 QStringList& notes) {
    if (!text.contains(QChar(0)))
        return text;
    text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    notes << QCoreApplication::translate("HistoryDb",
                                         "%1: the %2 of %3 holds a NUL, which the database cannot "
                                         "store; it is stored with U+FFFD in its place")
                 .arg(file, QLatin1String(column), address);
    return text;
}

void readHistories(const QStringList& files, PushSet& set) {
    HistoryMerger merged;
    for (const QString& file : files)
        merged.add(file);
    merged.forEach([&set](const HistoryEntry& e) {
        const std::optional<quint32> address = addressOf(e.address);
        if (!address) {
            set.errors << QCoreApplication::translate("HistoryDb",
                                                      "%1: \"%2\" is no IPv4 address as the "
                                                      "sweep writes it; it was not pushed")
                              .arg(e.file, e.address);
            return;
        }
        PushRow row;
        row.address = *address;
        row.answeredMs = e.answered;
        set.rows.push_back(std::move(row));
    });
    set.errors << merged.errors();
}

void readResults(const QString& file, PushSet& set) {
    const std::vector<ResultRecord> records = ReadResultsFile(file);
    PushSweep sweep;
    // The host replaces the file at the end of each sweep.
    sweep.endedMs = QFileInfo(file).lastModified().toMSecsSinceEpoch();
    for (const ResultRecord& r : records) {
        const std::optional<quint32> address = addressOf(r.address);
        if (!address) {
            set.errors << QCoreApplication::translate("HistoryDb",
                                                      "%1: \"%2\" is no IPv4 address as the "
                                                      "sweep writes it; its row was not pushed")
                              .arg(file, r.address);
            continue;
        }
        ++sweep.addresses;
        PushRow row;
        row.address = *address;
        row.probedMs = sweep.endedMs;
        row.name = storable(r.name, file, r.address, "name", set.notes);
        switch (r.status) {
        case ProbeStatus::Answered:
            ++sweep.answered;
            break;
        case ProbeStatus::Present:
            ++sweep.present;
            break;
        case ProbeStatus::Silent:
            ++sweep.silent;
            break;
        case ProbeStatus::Absent:
            ++sweep.absent;
            break;
        case ProbeStatus::UnknownHost:
            ++sweep.unknownHost;
            break;
        }
        if (ProbeStatusAnswers(r.status) && r.answerTime.isValid()) {
            const qint64 at = r.answerTime.toMSecsSinceEpoch();
            sweep.startedMs = sweep.startedMs ? qMin(*sweep.startedMs, at) : at;
            row.answeredMs = at;
            // A file written before the second look names no way: it was the echo.
            row.seenBy = r.seenBy.isEmpty() && r.status == ProbeStatus::Answered
                             ? QStringLiteral("echo")
                             : storable(r.seenBy, file, r.address, "seen_by", set.notes);
            row.vendor = storable(r.vendor, file, r.address, "vendor", set.notes);
            if (!r.mac.isEmpty()) {
                row.mac = macOf(r.mac);
                if (!row.mac)
                    set.errors << QCoreApplication::translate("HistoryDb",
                                                              "%1: the MAC address \"%2\" of %3 "
                                                              "does not read; it was not pushed")
                                      .arg(file, r.mac, r.address);
            }
        }
        // The history's answer before this sweep is an answer the site saw, too (a clock set
        // back may even make it the later one).
        if (r.lastAnswerBefore.isValid() &&
            (!row.answeredMs || r.lastAnswerBefore.toMSecsSinceEpoch() > *row.answeredMs)) {
            row.answeredMs = r.lastAnswerBefore.toMSecsSinceEpoch();
            row.seenBy.clear();
            row.mac.reset();
            row.vendor.clear();
        }
        set.rows.push_back(std::move(row));
    }
    set.sweeps.push_back(sweep);
}

void put16(QByteArray& out, qint16 v) {
    const quint16 be = qToBigEndian(quint16(v));
    out.append(reinterpret_cast<const char*>(&be), 2);
}

void put32(QByteArray& out, qint32 v) {
    const quint32 be = qToBigEndian(quint32(v));
    out.append(reinterpret_cast<const char*>(&be), 4);
}

void putNull(QByteArray& out) {
    put32(out, -1);
}

void putInstant(QByteArray& out, const std::optional<qint64>& ms) {
    if (!ms)
        return putNull(out);
    // timestamptz: microseconds since 2000-01-01 00:00 UTC.
    const quint64 be = qToBigEndian(quint64((*ms - PgEpochMs) * 1000));
    put32(out, 8);
    out.append(reinterpret_cast<const char*>(&be), 8);
}

void putText(QByteArray& out, const QString& text) {
    if (text.isEmpty())
        return putNull(out);
    const QByteArray utf8 = text.toUtf8();
    put32(out, qint32(utf8.size()));
    out += utf8;
}

// The staging table's columns, in the order CopyData writes them.
const char* const StagingTable =
    "CREATE TEMP TABLE vindra_rows (address inet NOT NULL, answered timestamptz, seen_by text, "
    "mac macaddr, vendor text, name text, probed timestamptz) ON COMMIT DROP";
const char* const CopyRows = "COPY pg_temp.vindra_rows FROM STDIN (FORMAT binary)";

// The later of two answers of one address: the later instant, and of equal ones the greater
// site, way, MAC and maker, so that pushes in any order leave the same row (empty texts are sent
// as NULL, so coalesce orders them without a tie). Of two probes the later, and of equal ones the
// greater name. Only constant text goes into the statement.
std::string answer(const std::string& t, bool site) {
    return "(" + t + ".last_answer, " + (site ? "coalesce(" + t + ".answer_site, ''), " : "") +
           "coalesce(" + t + ".seen_by, ''), coalesce(" + t + ".mac::text, ''), coalesce(" + t +
           ".vendor, ''))";
}

std::string updates(bool site) {
    const std::string later = "(EXCLUDED.last_answer IS NOT NULL AND (t.last_answer IS NULL OR " +
                              answer("EXCLUDED", site) + " > " + answer("t", site) + "))";
    const std::string laterProbe =
        "(EXCLUDED.last_probed IS NOT NULL AND (t.last_probed IS NULL OR (EXCLUDED.last_probed, "
        "coalesce(EXCLUDED.name, '')) > (t.last_probed, coalesce(t.name, ''))))";
    std::string set = "last_answer = GREATEST(t.last_answer, EXCLUDED.last_answer)";
    for (const char* column : {"answer_site", "seen_by", "mac", "vendor"})
        if (site || qstrcmp(column, "answer_site") != 0)
            set += std::string(", ") + column + " = CASE WHEN " + later + " THEN EXCLUDED." +
                   column + " ELSE t." + column + " END";
    // A row that would stay as it is is not written again (a repeated push writes nothing).
    return set + ", name = CASE WHEN " + laterProbe +
           " THEN EXCLUDED.name ELSE t.name END"
           ", first_probed = LEAST(t.first_probed, EXCLUDED.first_probed)"
           ", last_probed = GREATEST(t.last_probed, EXCLUDED.last_probed) WHERE " +
           later + " OR " + laterProbe +
           " OR EXCLUDED.first_probed < t.first_probed"
           " OR (t.first_probed IS NULL AND EXCLUDED.first_probed IS NOT NULL)";
}

// One statement merges the staging rows into both tables: first each address's latest answer
// and latest probe within this push, then the upserts, in the order of the addresses so that
// pushes at once lock their rows in the same order.
const std::string& mergeRows() {
    static const std::string sql =
        "WITH merged AS MATERIALIZED ("
        " SELECT s.address, a.answered, a.seen_by, a.mac, a.vendor, p.name, s.first_probed,"
        "  s.last_probed"
        " FROM (SELECT address, min(probed) AS first_probed, max(probed) AS last_probed"
        "  FROM pg_temp.vindra_rows GROUP BY address) s"
        " LEFT JOIN (SELECT DISTINCT ON (address) address, answered, seen_by, mac, vendor"
        "  FROM pg_temp.vindra_rows WHERE answered IS NOT NULL ORDER BY address, answered DESC,"
        "  coalesce(seen_by, '') DESC, coalesce(mac::text, '') DESC, coalesce(vendor, '') DESC)"
        "  a USING (address)"
        " LEFT JOIN (SELECT DISTINCT ON (address) address, name FROM pg_temp.vindra_rows"
        "  WHERE probed IS NOT NULL ORDER BY address, probed DESC, coalesce(name, '') DESC) p"
        "  USING (address)"
        "), per_site AS ("
        " INSERT INTO site_address AS t (site, address, last_answer, seen_by, mac, vendor, name,"
        "  first_probed, last_probed)"
        " SELECT $1::text, * FROM merged ORDER BY address"
        " ON CONFLICT (site, address) DO UPDATE SET " +
        updates(false) +
        ")"
        " INSERT INTO address_state AS t (address, last_answer, answer_site, seen_by, mac, vendor,"
        "  name, first_probed, last_probed)"
        " SELECT address, answered, CASE WHEN answered IS NULL THEN NULL ELSE $1::text END,"
        "  seen_by, mac, vendor, name, first_probed, last_probed FROM merged ORDER BY address"
        " ON CONFLICT (address) DO UPDATE SET " +
        updates(true);
    return sql;
}

const char* const InsertSweep =
    "INSERT INTO site_sweep (site, started, ended, addresses, answered, present, silent, absent,"
    " unknown_host) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (site, ended) DO "
    "NOTHING";

Param instantParam(const std::optional<qint64>& ms) {
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
}

// A deadlock or a serialisation failure is the server's way of asking to run it again.
bool worthRetrying(const DbError& e) {
    return !e.lost() && (e.sqlState() == "40P01" || e.sqlState() == "40001");
}

void pushOnce(Connection& db, const QString& site, const PushSet& set, const QByteArray& rows) {
    db.exec("BEGIN");
    db.exec(StagingTable);
    db.copyIn(CopyRows, rows);
    db.exec(mergeRows().c_str(), {site.toUtf8()});
    for (const PushSweep& s : set.sweeps)
        db.exec(InsertSweep, {site.toUtf8(), instantParam(s.startedMs), instantParam(s.endedMs),
                              QByteArray::number(s.addresses), QByteArray::number(s.answered),
                              QByteArray::number(s.present), QByteArray::number(s.silent),
                              QByteArray::number(s.absent), QByteArray::number(s.unknownHost)});
    db.exec("COMMIT");
}

} // namespace

PushSet ReadPushFiles(const QStringList& files) {
    PushSet set;
    QStringList histories;
    for (const QString& file : files) {
        if (ResultsFormatOf(file))
            readResults(file, set);
        else
            histories << file;
    }
    if (!histories.isEmpty())
        readHistories(histories, set);
    return set;
}

QByteArray CopyData(const std::vector<PushRow>& rows) {
    QByteArray out;
    out.reserve(19 + qsizetype(rows.size()) * 80 + 2);
    out.append("PGCOPY\n\xff\r\n\0", 11);
    put32(out, 0); // flags
    put32(out, 0); // header extension
    for (const PushRow& r : rows) {
        put16(out, 7);
        // inet: family (PGSQL_AF_INET), prefix bits, not a cidr, 4 bytes of address.
        put32(out, 8);
        out.append(char(2)).append(char(32)).append(char(0)).append(char(4));
        put32(out, qint32(r.address));
        putInstant(out, r.answeredMs);
        putText(out, r.seenBy);
        if (r.mac) {
            put32(out, 6);
            out.append(reinterpret_cast<const char*>(r.mac->data()), 6);
        } else {
            putNull(out);
        }
        putText(out, r.vendor);
        putText(out, r.name);
        putInstant(out, r.probedMs);
    }
    put16(out, -1);
    return out;
}

int Push(const QString& conninfo, const QString& site, const QStringList& files, QTextStream& out,
         QTextStream& err) {
    if (files.isEmpty())
        throw platform::Error(QCoreApplication::translate(
            "HistoryDb", "push needs at least one history file or results file"));
    if (site.isEmpty())
        throw platform::Error(QCoreApplication::translate("HistoryDb", "--site needs a name"));
    RefusePasswordIn(conninfo);
    const PushSet set = ReadPushFiles(files);
    const QByteArray rows = CopyData(set.rows);
    Connection db(conninfo);
    EnsureSchema(db);
    for (int attempt = 1;; ++attempt) {
        try {
            pushOnce(db, site, set, rows);
            break;
        } catch (const DbError& e) {
            if (attempt == 5 || !worthRetrying(e))
                throw;
            db.exec("ROLLBACK");
        }
    }
    for (const QString& e : set.notes + set.errors)
        err << "vindra-history: " << platform::shownText(e) << '\n';
    out << QCoreApplication::translate("HistoryDb",
                                       "vindra-history: pushed %1 rows of %2 files as site %3 to "
                                       "%4\n")
               .arg(set.rows.size())
               .arg(files.size())
               .arg(platform::shownText(site), db.server());
    out.flush();
    err.flush();
    return set.errors.isEmpty() && set.notes.isEmpty() ? Listed : PushedWithErrors;
}

} // namespace history_tool::db
