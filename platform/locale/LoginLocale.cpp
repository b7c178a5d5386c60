#include "LoginLocale.h"

#include "../Error.h"
#include "../file/File.h"
#include "../process/Layout.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>

// A login (pam_env, systemd's user manager, the shell's profile, the display manager through the
// account service) takes its locale from these places. We read the files as data: they are no
// script of ours, and sourcing them as shell would run whatever else they hold.

namespace platform {

namespace {

// A locale file is a few lines; anything far larger is no locale file.
constexpr qint64 MaxLocaleFileSize = qint64(64) * 1024;

const char* const AccountService = "org.freedesktop.Accounts";

bool localeKey(const QByteArray& key) {
    static const QRegularExpression pattern(QStringLiteral("^(LANG|LC_[A-Z]+)$"));
    return pattern.match(QString::fromLatin1(key)).hasMatch();
}

// A locale name as glibc takes it from a variable; a slash would make it a path to a file.
bool localeName(const QByteArray& value) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.@-]+$"));
    return pattern.match(QString::fromLatin1(value)).hasMatch();
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The value of an assignment as the shell reads its one word: unquoted, '...' and "..." parts
// joined, a backslash taking the next character; then blanks and perhaps a comment. Anything the
// shell would expand or run (a $, a backquote, a second word, an operator) is no value of ours.
std::optional<QByteArray> shellWord(const QByteArray& text) {
    QByteArray word;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && !blank(text[i])) {
        const char c = text[i];
        if (c == '\'') {
            const qsizetype close = text.indexOf('\'', i + 1);
            if (close < 0)
                return std::nullopt;
            word += text.mid(i + 1, close - i - 1);
            i = close + 1;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= n || text[i] == '$' || text[i] == '`')
                    return std::nullopt;
                if (text[i] == '"')
                    break;
                if (text[i] == '\\' && i + 1 < n && QByteArray("\"\\$`").contains(text[i + 1]))
                    ++i;
                word += text[i];
            }
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= n)
                return std::nullopt;
            word += text[i + 1];
            i += 2;
        } else if (QByteArray("$`;&|<>()\"'").contains(c)) {
            return std::nullopt;
        } else {
            word += c;
            ++i;
        }
    }
    while (i < n && blank(text[i]))
        ++i;
    if (i < n && text[i] != '#')
        return std::nullopt;
    return word;
}

// One KEY=value line: blanks before the key, an optional "export ", no blank around "=".
std::optional<std::pair<QByteArray, QByteArray>> parseLine(QByteArray line) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
        return std::nullopt;
    if (line.startsWith("export ") || line.startsWith("export\t"))
        line = line.mid(7).trimmed();
    const int eq = int(line.indexOf('='));
    if (eq <= 0)
        return std::nullopt;
    const QByteArray key = line.left(eq);
    const std::optional<QByteArray> value = shellWord(line.mid(eq + 1));
    if (!localeKey(key) || !value || !localeName(*value))
        return std::nullopt;
    return std::make_pair(key, *value);
}

void set(LocaleVariables& variables, const QByteArray& key, const QByteArray& value) {
    const auto same = std::find_if(variables.begin(), variables.end(),
                                   [&](const auto& v) { return v.first == key; });
    if (same != variables.end())
        same->second = value;
    else
        variables.push_back({key, value});
}

QString accountName() {
    const passwd* account = getpwuid(getuid());
    return account && account->pw_name ? QString::fromLocal8Bit(account->pw_name) : QString();
}

// The account service's answer, where it runs: it is asked, never started, and a service that
// does not answer within a moment is taken for one that does not run.
std::optional<LocaleVariables> askAccountService() {
    // Without a system bus there is nobody to ask, and the bus library's own thread, which
    // would outlive the question, is not started for nothing.
    if (!std::getenv("DBUS_SYSTEM_BUS_ADDRESS") &&
        access("/run/dbus/system_bus_socket", F_OK) != 0 &&
        access("/var/run/dbus/system_bus_socket", F_OK) != 0)
        return std::nullopt;
    // A connection of its own for each question: two threads that ask at once (a report's reader
    // and the sweep's) must not close each other's.
    static std::atomic<int> asked{0};
    const QString connection = QStringLiteral("vindra-account-locale-%1").arg(++asked);
    std::optional<LocaleVariables> found;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, connection);
        const QString service = QString::fromLatin1(AccountService);
        if (bus.isConnected() && bus.interface()->isServiceRegistered(service)) {
            constexpr int TimeoutMs = 2000;
            QDBusMessage find =
                QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Accounts"),
                                               service, QStringLiteral("FindUserById"));
            find << qint64(getuid());
            const QDBusMessage user = bus.call(find, QDBus::Block, TimeoutMs);
            if (user.type() == QDBusMessage::ReplyMessage && !user.arguments().isEmpty()) {
                const QString path = user.arguments().front().value<QDBusObjectPath>().path();
                const auto property = [&](const char* name) {
                    QDBusMessage get = QDBusMessage::createMethodCall(
                        service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("Get"));
                    get << QStringLiteral("org.freedesktop.Accounts.User")
                        << QString::fromLatin1(name);
                    const QDBusMessage reply = bus.call(get, QDBus::Block, TimeoutMs);
                    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                        return QByteArray();
                    return reply.arguments()
                        .front()
                        .value<QDBusVariant>()
                        .variant()
                        .toString()
                        .toUtf8();
                };
                found = LocaleVariables{{"LC_TIME", property("FormatsLocale")},
                                        {"LANG", property("Language")}};
            }
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    return found;
}

// A language may be a list ("de_DE.UTF-8:en"): its first.
LocaleVariables usable(const LocaleVariables& variables) {
    LocaleVariables out;
    for (const auto& [key, value] : variables) {
        const QByteArray first = value.split(':').front();
        if (localeName(first))
            out.push_back({key, first});
    }
    return out;
}

QByteArray environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? QByteArray(value) : QByteArray();
}

} // namespace

QStringList loginLocaleFiles() {
    return {platform::userConfigBase() + QStringLiteral("/locale.conf"),
            QStringLiteral("/etc/locale.conf"), QStringLiteral("/etc/default/locale")};
}

LocaleSource readLocaleFile(const QString& file) {
    LocaleSource source{file, {}, {}};
    std::optional<QByteArray> bytes;
    try {
        bytes = readRegularFile(file, MaxLocaleFileSize);
    } catch (const Error& e) {
        source.note = e.message();
        return source;
    }
    if (!bytes)
        return source;
    for (const QByteArray& line : bytes->split('\n'))
        if (const auto parsed = parseLine(line))
            set(source.variables, parsed->first, parsed->second);
    return source;
}

LocaleSource readAccountFile(const QString& path) {
    LocaleSource source{path, {}, {}};
    std::optional<QByteArray> bytes;
    try {
        bytes = readRegularFile(path, MaxLocaleFileSize);
    } catch (const Error& e) {
        if (::access(QFile::encodeName(path).constData(), R_OK) != 0 && errno == EACCES)
            return source; // the service's to read: it answers over the bus where it runs
        source.note = e.message();
        return source;
    }
    if (!bytes)
        return source;
    LocaleVariables found;
    bool inUser = false;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inUser = line == "[User]";
        const int eq = int(line.indexOf('='));
        if (!inUser || eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        if (key == "FormatsLocale" || key == "Language")
            set(found, key == "Language" ? "LANG" : "LC_TIME", line.mid(eq + 1).trimmed());
    }
    source.variables = usable(found);
    return source;
}

LocaleSource accountLocale() {
    const QString user = accountName();
    if (std::optional<LocaleVariables> asked = askAccountService())
        return {QStringLiteral("AccountsService"), usable(*asked), {}};
    if (user.isEmpty())
        return {};
    return readAccountFile(QStringLiteral("/var/lib/AccountsService/users/") + user);
}

std::vector<LocaleSource> loginLocaleSources() {
    const QStringList files = loginLocaleFiles();
    std::vector<LocaleSource> sources{readLocaleFile(files.front()), accountLocale()};
    for (qsizetype i = 1; i < files.size(); ++i)
        sources.push_back(readLocaleFile(files[i]));
    return sources;
}

QByteArray localeOf(const LocaleVariables& variables, const char* category) {
    for (const char* name : {"LC_ALL", category, "LANG"})
        for (const auto& [key, value] : variables)
            if (key == name && !value.isEmpty())
                return value;
    return {};
}

ChosenLocale loginLocale(const std::vector<LocaleSource>& sources, const char* category) {
    for (const LocaleSource& source : sources) {
        const QByteArray name = localeOf(source.variables, category);
        if (!name.isEmpty())
            return {name, source.name};
    }
    return {};
}

QByteArray loginTimeLocale() {
    return loginLocale(loginLocaleSources(), "LC_TIME").name;
}

ChosenLocale userTimeLocale(const std::vector<LocaleSource>& sources) {
    if (const QByteArray all = environment("LC_ALL"); !all.isEmpty())
        return {all, QStringLiteral("LC_ALL")};
    if (ChosenLocale login = loginLocale(sources, "LC_TIME"); !login.name.isEmpty())
        return login;
    for (const char* name : {"LC_TIME", "LANG"})
        if (const QByteArray value = environment(name); !value.isEmpty())
            return {value, QString::fromLatin1(name)};
    return {"C", QString()};
}

ChosenLocale sessionLanguage(const std::vector<LocaleSource>& sources) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = environment(name).split(':').front();
        if (!value.isEmpty())
            return {value, QString::fromLatin1(name)};
    }
    if (ChosenLocale login = loginLocale(sources, "LC_MESSAGES"); !login.name.isEmpty())
        return login;
    return {"C", QString()};
}

QString languageCode(const QByteArray& locale) {
    static const QRegularExpression language(QStringLiteral("^[a-z]{2,3}(?=[_.@]|$)"));
    const QRegularExpressionMatch m = language.match(QString::fromLatin1(locale));
    return m.hasMatch() ? m.captured() : QStringLiteral("en");
}

namespace {
std::atomic<bool> shared{true};
}

bool datesShared() {
    return shared;
}

QStringList adoptLoginLocale(const std::vector<LocaleSource>& sources) {
    // The process's own LC_TIME serves only where no source names one, and LC_ALL outranks it.
    const ChosenLocale login = loginLocale(sources, "LC_TIME");
    shared = !environment("LC_ALL").isEmpty() || !login.name.isEmpty();
    if (environment("LC_ALL").isEmpty() && !login.name.isEmpty())
        setenv("LC_TIME", login.name.constData(), 1);
    QStringList notes;
    for (const LocaleSource& source : sources)
        if (!source.note.isEmpty())
            notes << QCoreApplication::translate("LoginLocale", "%1; it is left out")
                         .arg(source.note);
    return notes;
}

QString describeLocales(const std::vector<LocaleSource>& sources) {
    const auto from = [](const ChosenLocale& chosen) {
        return chosen.source.isEmpty()
                   ? QCoreApplication::translate("LoginLocale", "none is set")
                   : QCoreApplication::translate("LoginLocale", "from %1").arg(chosen.source);
    };
    const ChosenLocale time = userTimeLocale(sources);
    const ChosenLocale language = sessionLanguage(sources);
    QString text = QCoreApplication::translate("LoginLocale", "dates: %1 (%2)\n")
                       .arg(QString::fromLatin1(time.name), from(time)) +
                   QCoreApplication::translate("LoginLocale", "language: %1 (%2)\n")
                       .arg(QString::fromLatin1(language.name), from(language));
    for (const LocaleSource& source : sources)
        if (!source.note.isEmpty())
            text += QCoreApplication::translate("LoginLocale", "left out: %1\n").arg(source.note);
    return shownText(text, true); // a file name as the window shows it
}

} // namespace platform
