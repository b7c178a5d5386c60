#include "LoginLocale.h"

#include "../process/Layout.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <optional>

// A login (pam_env, systemd's user manager, the shell's profile) takes its locale from these
// files. We read them as data: they are no script of ours, and sourcing them as shell would run
// whatever else they hold.

namespace platform {

namespace {

bool localeKey(const QByteArray& key) {
    static const QRegularExpression pattern(QStringLiteral("^(LANG|LC_[A-Z]+)$"));
    return pattern.match(QString::fromLatin1(key)).hasMatch();
}

// A locale name as glibc takes it from a variable; a slash would make it a path to a file.
bool localeName(const QByteArray& value) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.@-]+$"));
    return pattern.match(QString::fromLatin1(value)).hasMatch();
}

// One KEY=value line: blanks around the parts, an optional "export ", one pair of quotes around
// the value, a comment after an unquoted value.
std::optional<std::pair<QByteArray, QByteArray>> parseLine(QByteArray line) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
        return std::nullopt;
    if (line.startsWith("export ") || line.startsWith("export\t"))
        line = line.mid(7).trimmed();
    const int eq = int(line.indexOf('='));
    if (eq <= 0)
        return std::nullopt;
    const QByteArray key = line.left(eq).trimmed();
    QByteArray value = line.mid(eq + 1).trimmed();
    if (!value.isEmpty() && (value.front() == '"' || value.front() == '\'')) {
        const int close = int(value.indexOf(value.front(), 1));
        if (close < 0 || !value.mid(close + 1).trimmed().isEmpty())
            return std::nullopt;
        value = value.mid(1, close - 1);
    } else {
        const int comment = int(value.indexOf('#'));
        if (comment >= 0)
            value = value.left(comment).trimmed();
    }
    if (!localeKey(key) || !localeName(value))
        return std::nullopt;
    return std::make_pair(key, value);
}

} // namespace

QStringList loginLocaleFiles() {
    return {platform::userConfigBase() + QStringLiteral("/locale.conf"),
            QStringLiteral("/etc/locale.conf"), QStringLiteral("/etc/default/locale")};
}

LocaleVariables loginLocaleVariables(const QStringList& files) {
    for (const QString& name : files) {
        QFile file(name);
        // A locale file is a few lines; anything far larger is no locale file.
        if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(64) * 1024)
            continue;
        LocaleVariables found;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const auto parsed = parseLine(line);
            if (!parsed)
                continue;
            // The last line of a key wins, as when the file is read line by line.
            const auto same = std::find_if(found.begin(), found.end(),
                                           [&](const auto& v) { return v.first == parsed->first; });
            if (same != found.end())
                same->second = parsed->second;
            else
                found.push_back(*parsed);
        }
        if (!found.empty())
            return found;
    }
    return {};
}

LocaleVariables loginLocaleVariables() {
    return loginLocaleVariables(loginLocaleFiles());
}

QByteArray timeLocaleOf(const LocaleVariables& variables) {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"})
        for (const auto& [key, value] : variables)
            if (key == name && !value.isEmpty())
                return value;
    return "C";
}

QByteArray loginTimeLocale() {
    return timeLocaleOf(loginLocaleVariables());
}

bool noTimeLocaleSet() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return false;
    }
    return true;
}

LocaleVariables adoptLoginLocale() {
    if (!noTimeLocaleSet())
        return {};
    LocaleVariables set;
    for (const auto& [key, value] : loginLocaleVariables()) {
        const char* old = std::getenv(key.constData());
        if (old && *old)
            continue; // what the environment already says stays
        setenv(key.constData(), value.constData(), 1);
        set.push_back({key, value});
    }
    return set;
}

} // namespace platform
