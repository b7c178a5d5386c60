// How often a stored date reads as another instant: for every installed locale as the session's,
// the texts that the other formats a history holds (C's, ISO 8601's, and every other locale's as
// a timer's login locale) wrote, read in the session's own format, which is tried first and so
// wins. Prints the locales and pairs where that happens and how often. Run: bin/date_overlap
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace platform;

namespace {

std::vector<std::string> installedLocales() {
    std::vector<std::string> names;
    FILE* list = popen("locale -a", "r");
    char line[256];
    while (list && std::fgets(line, sizeof line, list)) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
            name.pop_back();
        if (!name.empty())
            names.push_back(name);
    }
    if (list)
        pclose(list);
    return names;
}

// A morning and an evening time on every day of a year.
std::vector<QDateTime> yearOfInstants() {
    std::vector<QDateTime> out;
    for (QDate d(2026, 1, 1); d.year() == 2026; d = d.addDays(1))
        for (const QTime& t : {QTime(6, 39, 50), QTime(18, 5, 9)})
            out.emplace_back(d, t, Qt::LocalTime);
    return out;
}

struct Session {
    std::string name;
    DateTimeFormat format;
};

// How many of the texts the session's own format reads, as an instant other than the written.
int misread(const Session& s, const std::vector<QDateTime>& instants,
            const std::vector<QString>& texts) {
    setenv("LC_TIME", s.name.c_str(), 1);
    DateTimeReader reader(s.format);
    int n = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        try {
            if (reader.readSecsSinceEpoch(texts[i]) != instants[i].toSecsSinceEpoch())
                ++n;
        } catch (const Error&) {
        }
    }
    return n;
}

std::vector<QString> written(const char* locale, const std::vector<QDateTime>& instants,
                             const DateTimeFormat* format = nullptr) {
    setenv("LC_TIME", locale, 1);
    std::vector<QString> out;
    for (const QDateTime& at : instants)
        out.push_back(format ? dateTimeToText(at, *format) : dateTimeToText(at));
    return out;
}

} // namespace

int main() {
    unsetenv("LC_ALL");
    unsetenv("LANG");
    setClock([] { return QDateTime(QDate(2027, 1, 15), QTime(12, 0), Qt::LocalTime); });
    const std::vector<std::string> names = installedLocales();
    const std::vector<QDateTime> year = yearOfInstants();

    // Sessions with the same formats and the same texts for a year read alike: one stands for
    // all of them.
    std::map<QString, std::vector<size_t>> groups;
    std::vector<Session> sessions;
    std::vector<std::vector<QString>> texts;
    for (const std::string& name : names) {
        setenv("LC_TIME", name.c_str(), 1);
        sessions.push_back({name, userDateTimeFormat()});
        texts.push_back(written(name.c_str(), year));
        QString key = sessions.back().format.shortDate + '|' + sessions.back().format.longTime;
        for (const QString& t : texts.back())
            key += '|' + t;
        groups[key].push_back(sessions.size() - 1);
    }
    std::printf("%zu locales, %zu with texts of their own; %zu instants (2026, twice a day)\n",
                names.size(), groups.size(), year.size());

    const DateTimeFormat iso{QStringLiteral("%Y-%m-%d"), QStringLiteral("%H:%M:%S")};
    const std::vector<QString> cTexts = written("C", year);
    const std::vector<QString> isoTexts = written("C", year, &iso);
    for (const auto& [label, from] :
         {std::make_pair("C", &cTexts), std::make_pair("ISO 8601", &isoTexts)}) {
        int locales = 0;
        std::string which;
        for (const auto& [key, members] : groups) {
            const int n = misread(sessions[members.front()], year, *from);
            if (n == 0)
                continue;
            locales += int(members.size());
            for (size_t m : members)
                which += " " + sessions[m].name + "(" + std::to_string(n) + ")";
        }
        std::printf("\n%s's texts read as another instant in %d of %zu locales (of %zu instants "
                    "each):%s\n",
                    label, locales, names.size(), year.size(), which.c_str());
    }

    // Every locale as a timer's login locale, every other as the session's.
    long long pairs = 0, conflicting = 0, instantsMisread = 0;
    std::map<std::string, int> worst;
    for (const auto& [wkey, writers] : groups) {
        for (const auto& [rkey, readers] : groups) {
            if (wkey == rkey)
                continue;
            const long long n = misread(sessions[readers.front()], year, texts[writers.front()]);
            const long long weight = (long long)writers.size() * (long long)readers.size();
            pairs += weight;
            if (n == 0)
                continue;
            conflicting += weight;
            instantsMisread += n * weight;
            const Session& w = sessions[writers.front()];
            const Session& r = sessions[readers.front()];
            worst[(w.format.shortDate + ' ' + w.format.longTime).toStdString() + "  read as  " +
                  (r.format.shortDate + ' ' + r.format.longTime).toStdString() + "  (e.g. " +
                  w.name + " by " + r.name + ")"] += int(weight);
        }
    }
    std::printf("\nA timer's login locale and a session's locale that write differently: %lld "
                "pairs; in %lld (%.1f%%) the session misreads some of the timer's texts, on "
                "average %.1f%% of the year's instants in those pairs.\n",
                pairs, conflicting, 100.0 * double(conflicting) / double(pairs),
                conflicting
                    ? 100.0 * double(instantsMisread) / double(conflicting) / double(year.size())
                    : 0.0);
    std::vector<std::pair<int, std::string>> ranked;
    for (const auto& [k, v] : worst)
        ranked.push_back({v, k});
    std::sort(ranked.rbegin(), ranked.rend());
    std::printf("Most frequent formats (pairs of locales):\n");
    for (size_t i = 0; i < ranked.size() && i < 12; ++i)
        std::printf("  %6d  %s\n", ranked[i].first, ranked[i].second.c_str());
    return 0;
}
