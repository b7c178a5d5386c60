/*
 * Carries out one command line: Run parses the arguments into Options, hands them to report,
 * changes or db::Push, and turns the outcome or a thrown error into the exit status. A report
 * takes entries from a HistoryMerger or from the database and prints each one that the report rule
 * picks, as it comes. The comparison of two results files instead loads both into maps ordered by
 * AddressLess, collects the differences and prints them at the end. Usage mistakes travel as
 * platform::Error, so the helpers need no status of their own to return.
 */
#include "HistoryTool.h"

#include "DbConnection.h"
#include "DbPush.h"
#include "DbReport.h"
#include "HistoryMerger.h"
#include "LocalTimes.h"

#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/locale/DateTimeText.h"
#include "probing/core/CsvText.h"
#include "probing/core/ResultsFile.h"
#include "report/core/Report.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <algorithm>
#include <array>
#include <map>

namespace history_tool {

namespace {

std::optional<std::array<int, 4>> octets(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        // toInt alone is too lenient here: it reads "+5", " 5" and "-0" as numbers, so the first
        // character must be a digit as well.
        if (!ok || v < 0 || v > 255 || parts[i].isEmpty() || !parts[i][0].isDigit())
            return std::nullopt;
        out[i] = v;
    }
    return out;
}

// Being noreturn, it lets callers go on without a return after it. Run catches the error, prints
// it and answers Failure.
[[noreturn]] void usageError(const QString& what) {
    throw platform::Error(
        QCoreApplication::translate("HistoryTool", "%1 (vindra-history --help tells how)")
            .arg(what));
}

enum class Format { Text, Csv, Json };

// The parsed command line, with defaults for whatever is not given. It is filled without regard to
// the command; each command checks for itself what it needs.
struct Options {
    QString command;
    int days = 60;
    bool never = false;
    Format format = Format::Text;
    QStringList files;
    std::optional<QString> db; // a connection string
    QString site = QSysInfo::machineHostName();
    // Tells a site the user named from the host name filled in by default: push uses `site` either
    // way, report --db passes it on only when it was named.
    bool siteGiven = false;
};

// Reads the arguments from left to right. The first one that is no option becomes the command and
// the rest files, so options may stand before, between or after them; of an option given twice the
// last value counts.
Options parse(const QStringList& args) {
    Options o;
    bool onlyFiles = false;
    // Takes a value from "--days=5" or from "--days 5". In the second form it moves the caller's
    // index on, so that the loop does not meet the value again as a file. The next argument is
    // taken whatever it looks like: "--days -3" yields "-3", which the range check then refuses.
    const auto valueOf = [&](int& i, const QString& name) {
        const QString& arg = args[i];
        if (arg.startsWith(name + QLatin1Char('=')))
            return arg.mid(name.size() + 1);
        if (i + 1 >= args.size())
            usageError(QCoreApplication::translate("HistoryTool", "%1 needs a value").arg(name));
        return args[++i];
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" is a plain argument, not an option. After "--" everything is plain, which
        // lets a file name begin with a dash.
        if (onlyFiles || !arg.startsWith(QLatin1String("-")) || arg == QLatin1String("-")) {
            if (o.command.isEmpty())
                o.command = arg;
            else
                o.files << arg;
        } else if (arg == QLatin1String("--")) {
            onlyFiles = true;
        } else if (arg == QLatin1String("--days") || arg.startsWith(QLatin1String("--days="))) {
            const QString v = valueOf(i, QStringLiteral("--days"));
            bool ok = false;
            o.days = v.toInt(&ok);
            if (!ok || o.days < 0)
                usageError(QCoreApplication::translate(
                               "HistoryTool", "--days takes a whole number from 0 up, not \"%1\"")
                               .arg(platform::shownValue(v)));
        } else if (arg == QLatin1String("--db") || arg.startsWith(QLatin1String("--db="))) {
            o.db = valueOf(i, QStringLiteral("--db"));
        } else if (arg == QLatin1String("--site") || arg.startsWith(QLatin1String("--site="))) {
            o.site = valueOf(i, QStringLiteral("--site"));
            o.siteGiven = true;
        } else if (arg == QLatin1String("--never")) {
            o.never = true;
        } else if (arg == QLatin1String("--format") || arg.startsWith(QLatin1String("--format="))) {
            const QString v = valueOf(i, QStringLiteral("--format"));
            if (v == QLatin1String("text"))
                o.format = Format::Text;
            else if (v == QLatin1String("csv"))
                o.format = Format::Csv;
            else if (v == QLatin1String("json"))
                o.format = Format::Json;
            else
                usageError(QCoreApplication::translate("HistoryTool",
                                                       "--format is text, csv or json, not \"%1\"")
                               .arg(platform::shownValue(v)));
        } else {
            usageError(QCoreApplication::translate("HistoryTool", "unknown option \"%1\"")
                           .arg(platform::shownValue(arg)));
        }
    }
    return o;
}

// Only marked for translation here, since a static initializer runs before any translation can be
// loaded; Run translates it on printing, under the same "HistoryTool" context.
const char* const Usage = QT_TRANSLATE_NOOP(
    "HistoryTool",
    "Usage: vindra-history report [--days N] [--never] [--format text|csv|json] FILE...\n"
    "       vindra-history report --db CONNINFO [--site NAME] [--days N] [--never] [--format ...]\n"
    "       vindra-history changes [--format text|csv|json] OLD NEW\n"
    "       vindra-history push --db CONNINFO [--site NAME] FILE...\n"
    "\n"
    "report   lists each address of the answer history files (merged by the latest answer)\n"
    "         silent for more than N days (default 60), with its last answer and the days\n"
    "         since; --never adds the addresses that never answered.\n"
    "changes  compares two results files (.csv or .jsonl, as vindra-host --results writes\n"
    "         them): addresses that answer now and did not (new), that answered and do not\n"
    "         (gone), whose name changed (name) and whose MAC address changed (mac).\n"
    "push     merges history files and results files into a PostgreSQL database (CONNINFO\n"
    "         as libpq reads it, without a password: ~/.pgpass or PGPASSFILE holds that), as\n"
    "         site NAME (default: this machine's host name); report --db lists from there.\n"
    "\n"
    "Exit status: 0 something listed (or pushed), 1 nothing found, 2 failure, 3 the database\n"
    "could not be reached (nothing written), 4 pushed, but lines named were left out.\n");

// Lists from files or from the database, exactly one of the two. Both usage checks come before the
// first output, so a wrong command line leaves `out` empty.
int report(const Options& o, QTextStream& out, QTextStream& err, const QDateTime& now) {
    if (o.files.isEmpty() && !o.db)
        usageError(
            QCoreApplication::translate("HistoryTool", "report needs at least one history file"));
    if (!o.files.isEmpty() && o.db)
        usageError(QCoreApplication::translate("HistoryTool",
                                               "report --db reads the database, not files"));
    HistoryMerger merged;
    MergedHistory fromDb;
    if (o.db)
        fromDb =
            db::ReadReportEntries(*o.db, o.siteGiven ? o.site : QString(), now, o.days, o.never);
    // All files are merged before anything is listed, because the latest answer of an address may
    // stand in the last one. It also means that an unreadable file throws before the listing
    // begins.
    for (const QString& file : o.files)
        merged.add(file);
    // Gives both sources one shape. The merger's entries are passed on one at a time rather than
    // gathered in a vector first, which is why MergeHistories is not used here.
    const auto forEach = [&](const std::function<void(const HistoryEntry&)>& f) {
        if (!o.db)
            return merged.forEach(f);
        for (const HistoryEntry& e : fromDb.entries)
            f(e);
    };
    const ReportRule rule(now, ReportFilter{o.days, o.never, true});
    LocalTimes times(now);
    QStringList csv;
    int listed = 0;
    if (o.format == Format::Json)
        out << "[\n";
    if (o.format == Format::Csv)
        out << CsvRecord({QStringLiteral("address"), QStringLiteral("last_answer"),
                          QStringLiteral("days_since")});
    forEach([&](const HistoryEntry& e) {
        const ReportRule::Lines lines = rule.linesFor(e.answered);
        if (!lines.neverAnswered && !lines.silent)
            return;
        // Counted before printing: the JSON branch takes 1 to mean the first item, which gets no
        // comma before it.
        ++listed;
        // Every format shows a key's control characters as the window does: one record a line.
        const QString address = platform::shownText(e.address);
        const QString last = e.answered ? times.iso(*e.answered) : QString();
        const QString days = e.answered ? QString::number(times.daysSince(*e.answered)) : QString();
        switch (o.format) {
        case Format::Text:
            if (!e.answered)
                out << QCoreApplication::translate("HistoryTool", "%1  never answered")
                           .arg(address);
            else if (days == QLatin1String("1"))
                out << QCoreApplication::translate("HistoryTool", "%1  last answer %2, 1 day ago")
                           .arg(address, last);
            else
                out << QCoreApplication::translate("HistoryTool", "%1  last answer %2, %3 days ago")
                           .arg(address, last, days);
            out << '\n';
            break;
        case Format::Csv:
            out << CsvRecord({address, last, days});
            break;
        case Format::Json: {
            QJsonObject item{{QStringLiteral("address"), address}};
            item.insert(QStringLiteral("last_answer"),
                        e.answered ? QJsonValue(last) : QJsonValue());
            item.insert(QStringLiteral("days_since"),
                        e.answered ? QJsonValue(times.daysSince(*e.answered)) : QJsonValue());
            // Item by item, as the array's document would show it, not the array held whole.
            const QByteArray one = QJsonDocument(QJsonArray{item}).toJson(QJsonDocument::Indented);
            // Indented output of a one-item array is "[\n", the item, then "\n]\n". Skipping 2
            // bytes in front and dropping 3 behind leaves size - 5 bytes, already indented as an
            // array item. The comma goes before each item but the first, as nobody knows yet
            // whether another will follow.
            out << (listed > 1 ? ",\n" : "")
                << QString::fromUtf8(one.sliced(2, one.size() - 5)); // without "[\n" and "\n]\n"
            break;
        }
        }
    });
    // The last item was left without a line break, so one comes before the bracket. With nothing
    // listed the output is "[\n]\n", still a valid empty array.
    if (o.format == Format::Json)
        out << (listed > 0 ? "\n]\n" : "]\n");
    out.flush();
    for (const QString& e : merged.errors())
        err << "vindra-history: " << platform::shownText(e) << '\n';
    // A value that did not read back may have been an address's latest answer, so the status is
    // Failure even though the list was printed.
    if (!merged.errors().isEmpty())
        return Failure;
    return listed > 0 ? Listed : NothingFound;
}

// Compares the files address by address over the union of both. One address can yield several
// changes: silent as "pc1" before and answering as "pc2" now, it is listed as new and as name.
int changes(const Options& o, QTextStream& out) {
    if (o.files.size() != 2)
        usageError(QCoreApplication::translate("HistoryTool",
                                               "changes compares two results files, OLD and NEW"));
    // The last row of an address counts (overlapping ranges probe it twice).
    const auto byAddress = [](const QString& path) {
        // The comparison is a function pointer and so must be handed to the constructor; a
        // default-made map of this type would hold a null one.
        std::map<QString, ResultRecord, bool (*)(const QString&, const QString&)> rows(AddressLess);
        for (const ResultRecord& r : ReadResultsFile(path))
            rows[r.address] = r;
        return rows;
    };
    const auto before = byAddress(o.files[0]);
    const auto after = byAddress(o.files[1]);
    struct Change {
        QString kind, address, oldName, newName, oldMac, newMac;
    };
    std::vector<Change> found;
    // Serves as an ordered set of the addresses of both files; the int is not used. Its order is
    // the order of the listing.
    std::map<QString, int, bool (*)(const QString&, const QString&)> addresses(AddressLess);
    for (const auto& [address, r] : before)
        addresses[address];
    for (const auto& [address, r] : after)
        addresses[address];
    for (const auto& [address, unused] : addresses) {
        const auto b = before.find(address);
        const auto a = after.find(address);
        // An address with no row in a file counts as not answering there, so one that answered in
        // OLD and is missing from NEW is gone.
        const bool wasAnswering = b != before.end() && ProbeStatusAnswers(b->second.status);
        const bool answers = a != after.end() && ProbeStatusAnswers(a->second.status);
        const QString oldName = b != before.end() ? b->second.name : QString();
        const QString newName = a != after.end() ? a->second.name : QString();
        const QString oldMac = b != before.end() ? b->second.mac : QString();
        const QString newMac = a != after.end() ? a->second.mac : QString();
        const QString& key = address; // a structured binding is not for a lambda to capture
        const auto add = [&](const char* kind) {
            found.push_back({QLatin1String(kind), key, oldName, newName, oldMac, newMac});
        };
        if (answers && !wasAnswering)
            add("new");
        else if (wasAnswering && !answers)
            add("gone");
        // Names are compared as DNS compares them, without regard to case.
        if (b != before.end() && a != after.end() &&
            oldName.compare(newName, Qt::CaseInsensitive) != 0)
            add("name");
        // Another machine on the address: both sweeps saw one, with different MACs.
        if (!oldMac.isEmpty() && !newMac.isEmpty() &&
            oldMac.compare(newMac, Qt::CaseInsensitive) != 0)
            add("mac");
    }
    // Addresses and names as the window shows them: a line break in a name forges no line.
    for (Change& c : found)
        for (QString* field : {&c.address, &c.oldName, &c.newName, &c.oldMac, &c.newMac})
            *field = platform::shownText(*field);
    const QString none = QCoreApplication::translate("HistoryTool", "(none)");
    switch (o.format) {
    case Format::Text:
        for (const Change& c : found) {
            // Pads the kind to six columns, so that addresses line up after "new", "gone", "name"
            // and "mac" alike.
            out << c.kind.leftJustified(6) << c.address;
            if (c.kind == QLatin1String("mac"))
                out << "  " << c.oldMac << " -> " << c.newMac;
            else if (c.kind == QLatin1String("name"))
                out << "  " << (c.oldName.isEmpty() ? none : c.oldName) << " -> "
                    << (c.newName.isEmpty() ? none : c.newName);
            else if (!(c.kind == QLatin1String("new") ? c.newName : c.oldName).isEmpty())
                out << "  " << (c.kind == QLatin1String("new") ? c.newName : c.oldName);
            out << '\n';
        }
        break;
    case Format::Csv:
        // The header is written even when no change was found, so a reader of the CSV gets its
        // columns in any case.
        out << CsvRecord({QStringLiteral("change"), QStringLiteral("address"),
                          QStringLiteral("old_name"), QStringLiteral("new_name"),
                          QStringLiteral("old_mac"), QStringLiteral("new_mac")});
        for (const Change& c : found)
            out << CsvRecord({c.kind, c.address, c.oldName, c.newName, c.oldMac, c.newMac});
        break;
    case Format::Json: {
        QJsonArray json;
        for (const Change& c : found)
            json.append(QJsonObject{{QStringLiteral("change"), c.kind},
                                    {QStringLiteral("address"), c.address},
                                    {QStringLiteral("old_name"), c.oldName},
                                    {QStringLiteral("new_name"), c.newName},
                                    {QStringLiteral("old_mac"), c.oldMac},
                                    {QStringLiteral("new_mac"), c.newMac}});
        out << QJsonDocument(json).toJson(QJsonDocument::Indented);
        break;
    }
    }
    out.flush();
    return found.empty() ? NothingFound : Listed;
}

} // namespace

bool AddressLess(const QString& a, const QString& b) {
    const auto x = octets(a), y = octets(b);
    if (x && y)
        return *x != *y ? *x < *y : a < b;
    // Just one of the two is an address here, and that one goes first.
    if (x.has_value() != y.has_value())
        return x.has_value();
    return a < b;
}

// LocalTimes::daysSince falls back on this near a change of the offset and must otherwise agree
// with it, so change the two together.
qint64 DaysSince(qint64 answered, const QDateTime& now) {
    const QDateTime then = QDateTime::fromMSecsSinceEpoch(answered).toLocalTime();
    const QDateTime local = now.toLocalTime();
    // From the 1st at 15:00 to the 3rd at 10:00 the dates differ by 2, but the 3rd at 15:00 is
    // still to come, so the loop makes it 1. An answer dated on a later day than `now` gives a
    // negative count, which the loop leaves alone.
    qint64 days = then.date().daysTo(local.date());
    // The same clock time `days` calendar days later lies after now: one day fewer has passed.
    while (days > 0 && then.addDays(days) > local)
        --days;
    return days;
}

// The merge for callers that want all entries at once. The errors are copied after the last file
// was added, and an exception from `add` passes through with nothing returned.
MergedHistory MergeHistories(const QStringList& files) {
    HistoryMerger merger;
    for (const QString& file : files)
        merger.add(file);
    MergedHistory merged;
    merger.forEach([&](const HistoryEntry& e) { merged.entries.push_back(e); });
    merged.errors = merger.errors();
    return merged;
}

int Run(const QStringList& arguments, QTextStream& out, QTextStream& err, const QDateTime& now) {
    try {
        // Looked for before parsing, so help is printed even when the rest of the line is wrong.
        if (arguments.contains(QLatin1String("--help")) ||
            arguments.contains(QLatin1String("-h"))) {
            out << QCoreApplication::translate("HistoryTool", Usage);
            out.flush();
            return Listed;
        }
        const Options o = parse(arguments);
        if (o.command == QLatin1String("report"))
            return report(o, out, err, now);
        if (o.command == QLatin1String("changes"))
            return changes(o, out);
        if (o.command == QLatin1String("push")) {
            if (!o.db)
                usageError(QCoreApplication::translate("HistoryTool", "push needs --db CONNINFO"));
            return db::Push(*o.db, o.site, o.files, out, err);
        }
        if (o.command.isEmpty())
            usageError(
                QCoreApplication::translate("HistoryTool", "no command: report, changes or push"));
        usageError(QCoreApplication::translate("HistoryTool",
                                               "unknown command \"%1\": report, changes or push")
                       .arg(platform::shownValue(o.command)));
    } catch (const db::DbError& e) {
        // Flushing the listing first keeps what was already written ahead of the message when both
        // streams go to one terminal.
        out.flush();
        err << "vindra-history: " << platform::shownText(e.message()) << '\n';
        err.flush();
        // Only a lost connection gets a status of its own, so that a script can tell it from other
        // failures and try again later.
        return e.lost() ? Unreachable : Failure;
    } catch (const platform::Error& e) {
        out.flush();
        err << "vindra-history: " << platform::shownText(e.message()) << '\n';
        err.flush();
        return Failure;
    }
}

} // namespace history_tool
