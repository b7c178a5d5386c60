// vindra-history speaks the session's language, as the host's own texts do: its lines and its
// errors come from the same catalogue as the window's messages.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the built vindra-history as a child process once per case, because its language follows
// from the environment it starts with. Both its listing and its usage error are compared, so both
// kinds of text have to come out in the expected language.
TEST(HistoryToolLanguage, FollowsTheSessionsLanguageThenTheLogins) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // The inner scope closes the file, so its bytes are on disk before a child process reads
        // them.
        QFile history(dir.filePath(QStringLiteral("history.txt")));
        ASSERT_TRUE(history.open(QIODevice::WriteOnly));
        history.write("[REPORT]\r\n10.0.0.1=\r\n");
    }
    // QFile creates files but not directories, so config has to exist before locale.conf is
    // written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("config")));
    {
        QFile login(dir.filePath(QStringLiteral("config/locale.conf")));
        ASSERT_TRUE(login.open(QIODevice::WriteOnly));
        // German here makes the last case tell: with no variable set, English output would mean
        // this file was not read.
        login.write("LANG=de_DE.UTF-8\n");
    }
    const struct {
        const char* name;
        QStringList variables;
        bool german;
    } cases[] = {
        {"LANG German", {"LANG=de_DE.UTF-8"}, true},
        {"LANG English", {"LANG=en_US.UTF-8"}, false},
        {"LANGUAGE before LANG", {"LANGUAGE=de:en", "LANG=en_US.UTF-8"}, true},
        {"LC_ALL before LANG", {"LC_ALL=C", "LANG=de_DE.UTF-8"}, false},
        {"none: the login's", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Drops the locale variables of whoever runs the test, which would otherwise decide the
        // cases. keys() returns a list of its own, so removing while looping is fine.
        for (const QString& name : environment.keys())
            if (name.startsWith(QLatin1String("LC_")) || name == QLatin1String("LANG") ||
                name == QLatin1String("LANGUAGE"))
                environment.remove(name);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           dir.filePath(QStringLiteral("config")));
        // Splits at the first equals sign: "LANGUAGE=de:en" gives the name LANGUAGE and the value
        // de:en.
        for (const QString& variable : c.variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0),
                               variable.section(QLatin1Char('='), 1));
        const auto run = [&](const QStringList& args, int status) {
            QProcess tool;
            tool.setProcessEnvironment(environment);
            tool.start(QStringLiteral(VINDRA_BIN_DIR "/vindra-history"), args);
            // EXPECT and not ASSERT, since a fatal assertion needs a function returning void and
            // this lambda returns the text.
            EXPECT_TRUE(tool.waitForFinished(30000));
            EXPECT_EQ(tool.exitCode(), status);
            return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
        };
        // Standard error is joined to the output, so the exact comparison also fails on an
        // unexpected message.
        const QString listed = run({"report", "--never", dir.filePath("history.txt")}, 0);
        EXPECT_EQ(listed, c.german ? QStringLiteral("10.0.0.1  hat nie geantwortet\n")
                                   : QStringLiteral("10.0.0.1  never answered\n"));
        const QString refused = run({"report"}, 2);
        EXPECT_TRUE(refused.startsWith(c.german ? QStringLiteral("vindra-history: report braucht")
                                                : QStringLiteral("vindra-history: report needs")))
            << refused.toStdString();
    }
}

} // namespace
