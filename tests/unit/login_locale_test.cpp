// The login's locale: where it is read from, how its files are read, and which locale dates and
// texts take from it and from the process's own variables.
#include "platform/locale/LoginLocale.h"
#include "support/EnvVar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

struct LocaleFileCase {
    const char* name;
    QByteArray content;
    LocaleVariables expected;
};

// The files are data: only LANG and LC_* keys with a locale name for a value, the value read as
// the shell reads its one word, and nothing of a shell line run or kept.
TEST(LoginLocaleTest, FileValuesAreReadAsTheShellReadsThem) {
    const LocaleFileCase cases[] = {
        {"plain", "LANG=de_DE.UTF-8\n", {{"LANG", "de_DE.UTF-8"}}},
        {"quotes, export, comments, CR LF",
         "# set by localectl\r\nexport LANG=\"de_DE.UTF-8\"\r\n  LC_TIME='en_GB.UTF-8' \r\n"
         "LC_PAPER=de_DE.UTF-8 # A4\n",
         {{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}, {"LC_PAPER", "de_DE.UTF-8"}}},
        {"a comment after a quoted value",
         "LANG=\"de_DE.UTF-8\" # c\nLC_TIME='fr_FR.UTF-8'\t#\n",
         {{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "fr_FR.UTF-8"}}},
        {"quoted parts joined, a backslash",
         "LANG=de\"_DE\".'UTF-8'\nLC_TIME=en_GB\\.UTF-8\n",
         {{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}}},
        {"other keys and shell left out",
         "PATH=/tmp\nLANGUAGE=de\nLANG=$(touch /tmp/x)\nLC_TIME=`id`\nLC_ALL=de_DE;id\n"
         "LC_NUMERIC=/etc/passwd\nLC_MONETARY=\"de_DE\" x\nlc_time=de_DE\nLC_TIME=\n"
         "LC_NAME=\"$HOME\"\nLC_PAPER=\"de_DE\nLC_ADDRESS=de_DE#x\nLANG = de_DE\n",
         {}},
        {"the last of a key wins", "LANG=C\nLANG=fr_FR.UTF-8\n", {{"LANG", "fr_FR.UTF-8"}}},
        {"modifier", "LANG=sr_RS.UTF-8@latin\n", {{"LANG", "sr_RS.UTF-8@latin"}}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("locale.conf");
    for (const LocaleFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.content);
        const LocaleSource read = readLocaleFile(file);
        EXPECT_EQ(read.variables, c.expected);
        EXPECT_EQ(read.name, file);
        EXPECT_TRUE(read.note.isEmpty()) << read.note.toStdString();
    }
    const LocaleSource missing = readLocaleFile(dir.filePath("missing"));
    EXPECT_TRUE(missing.variables.empty());
    EXPECT_TRUE(missing.note.isEmpty());
}

// The account service's file: its formats as LC_TIME and its language as LANG, from its [User]
// section alone.
TEST(LoginLocaleTest, AccountFileGivesFormatsAndLanguage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("user");
    writeFile(file, "[InputSource0]\nLanguage=ja_JP.UTF-8\n[User]\nSession=\n"
                    "Language=de_DE.UTF-8:en\nFormatsLocale=fr_FR.UTF-8\nIcon=/x\n");
    EXPECT_EQ(readAccountFile(file).variables,
              (LocaleVariables{{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "fr_FR.UTF-8"}}));
    writeFile(file, "[User]\nLanguage=$(id)\nFormatsLocale=\n");
    EXPECT_TRUE(readAccountFile(file).variables.empty());
}

// Whatever stands in a locale file's place is read at once or left out with a note naming it: a
// FIFO never blocks the run, a device never grows it.
TEST(LoginLocaleTest, NoRegularFileIsLeftOutWithANote) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo"), folder = dir.filePath("folder"),
                  huge = dir.filePath("huge");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(1) << 30)); // sparse: a gigabyte of nothing
    }
    const struct {
        const char* name;
        QString target;
    } cases[] = {
        {"FIFO", fifo},      {"device", QStringLiteral("/dev/null")},
        {"folder", folder},  {"/dev/zero", QStringLiteral("/dev/zero")},
        {"huge file", huge},
    };
    for (const auto& c : cases) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (link ? ", through a link" : ""));
            QString path = c.target;
            if (link) {
                path = dir.filePath(QStringLiteral("link"));
                QFile::remove(path);
                ASSERT_TRUE(QFile::link(c.target, path));
            }
            for (const auto reader : {&readLocaleFile, &readAccountFile}) {
                QElapsedTimer clock;
                clock.start();
                const LocaleSource read = reader(path);
                EXPECT_TRUE(read.variables.empty());
                EXPECT_TRUE(read.note.contains(path)) << read.note.toStdString();
                EXPECT_LT(clock.elapsed(), 5000) << "blocked or grew";
            }
        }
    }
}

// The user's own file comes first, under XDG_CONFIG_HOME or else ~/.config; one left out gives way
// to the next source.
TEST(LoginLocaleTest, UserFileComesFirst) {
    {
        EnvVar xdg("XDG_CONFIG_HOME", "/x/config");
        EXPECT_EQ(loginLocaleFiles(), (QStringList{"/x/config/locale.conf", "/etc/locale.conf",
                                                   "/etc/default/locale"}));
    }
    {
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        EnvVar xdg("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData());
        const QString file = config.filePath("locale.conf");
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file));
        const std::vector<LocaleSource> sources = loginLocaleSources();
        ASSERT_EQ(sources.size(), 4u);
        EXPECT_EQ(sources.front().name, file);
        EXPECT_TRUE(sources.front().note.contains(file));
        EXPECT_EQ(sources[2].name, "/etc/locale.conf");
        EXPECT_EQ(sources[3].name, "/etc/default/locale");
        const QStringList notes = adoptLoginLocale({sources.front()});
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes.front().contains(file));
    }
    EnvVar xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(loginLocaleFiles().front(), QDir::homePath() + "/.config/locale.conf");
    // A cron line run with env -i has no HOME: the account's home, as for the settings.
    const passwd* account = getpwuid(getuid());
    ASSERT_TRUE(account && account->pw_dir);
    EnvVar home("HOME", nullptr);
    EXPECT_EQ(loginLocaleFiles().front(),
              QDir::cleanPath(QString::fromLocal8Bit(account->pw_dir)) + "/.config/locale.conf");
}

const std::vector<LocaleSource> kSources = {
    {"user", {{"LC_MESSAGES", "fr_FR.UTF-8"}}, {}},
    {"account", {{"LC_TIME", "de_DE.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, {}},
    {"system", {{"LANG", "ja_JP.UTF-8"}}, {}},
};

// Dates: LC_ALL of the process, else the first source naming LC_TIME or LANG, whatever the
// process's own LC_TIME and LANG say; those only where no source names one.
TEST(LoginLocaleTest, DatesTakeLcAllThenTheLoginThenTheProcess) {
    EnvVar all("LC_ALL", nullptr), time("LC_TIME", "en_US.UTF-8"), lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(userTimeLocale(kSources).name, "de_DE.UTF-8");
    EXPECT_EQ(userTimeLocale(kSources).source, "account");
    EXPECT_EQ(userTimeLocale({kSources[0], kSources[2]}).name, "ja_JP.UTF-8");
    EXPECT_EQ(userTimeLocale({kSources[0]}).name, "en_US.UTF-8");
    {
        EnvVar noTime("LC_TIME", nullptr);
        EXPECT_EQ(userTimeLocale({}).source, "LANG");
        EnvVar noLang("LANG", nullptr);
        EXPECT_EQ(userTimeLocale({}).name, "C");
    }
    {
        EnvVar override("LC_ALL", "fr_FR.UTF-8");
        EXPECT_EQ(userTimeLocale(kSources).name, "fr_FR.UTF-8");
        adoptLoginLocale(kSources);
        EXPECT_STREQ(std::getenv("LC_TIME"), "en_US.UTF-8"); // LC_ALL decides: left alone
    }
    adoptLoginLocale(kSources);
    EXPECT_STREQ(std::getenv("LC_TIME"), "de_DE.UTF-8");
    EXPECT_EQ(localeOf({{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}}, "LC_TIME"),
              "en_GB.UTF-8");
    EXPECT_EQ(localeOf({{"LC_PAPER", "de_DE.UTF-8"}}, "LC_TIME"), "");
    // What --show-locale prints names the source, its control characters shown.
    EXPECT_TRUE(describeLocales({{"/home/\x1b[2Jx/locale.conf", {{"LANG", "de_DE.UTF-8"}}, {}}})
                    .startsWith("dates: de_DE.UTF-8 (from /home/\\x1B[2Jx/locale.conf)\n"));
}

// Texts: the session's variables in gettext's order, and the login's only without any.
TEST(LoginLocaleTest, LanguageTakesTheSessionThenTheLogin) {
    const struct {
        const char* name;
        const char *language, *all, *messages, *lang;
        QByteArray expected;
    } cases[] = {
        {"LANGUAGE first, its first entry", "de:en", "en_US.UTF-8", nullptr, nullptr, "de"},
        {"LC_ALL", nullptr, "en_US.UTF-8", "de_DE.UTF-8", nullptr, "en_US.UTF-8"},
        {"LC_MESSAGES", nullptr, nullptr, "de_DE.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
        {"LANG", nullptr, nullptr, nullptr, "en_US.UTF-8", "en_US.UTF-8"},
        {"none: the login's LC_MESSAGES", nullptr, nullptr, nullptr, nullptr, "fr_FR.UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvVar language("LANGUAGE", c.language), all("LC_ALL", c.all),
            messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        EXPECT_EQ(sessionLanguage(kSources).name, c.expected);
    }
    EXPECT_EQ(languageCode("de_DE.UTF-8"), "de");
    EXPECT_EQ(languageCode("de"), "de");
    EXPECT_EQ(languageCode("en_US.UTF-8"), "en");
    EXPECT_EQ(languageCode("C.UTF-8"), "en");
    EXPECT_EQ(languageCode("POSIX"), "en");
}

} // namespace
