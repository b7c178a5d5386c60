// The host program itself, started as a user starts it, from a folder of its own.
#include "tests/support/HostCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

class Host : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The host keeps PROBE.ini beside itself, so it runs from a copy.
        const QString missing = hostcopy::copyHost(QStringLiteral(VINDRA_BIN_DIR), dir.path());
        ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
        QFile::setPermissions(dir.filePath(QStringLiteral("vindra-host")),
                              QFile::permissions(QStringLiteral(VINDRA_BIN_DIR "/vindra-host")));
        environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("VINDRA_REGISTRY"),
                           dir.filePath(QStringLiteral("registry.ini")));
    }

    int run(const QStringList& args, const std::function<void()>& inChild = {},
            const QString& output = QString()) {
        QProcess host;
        if (inChild)
            host.setChildProcessModifier(inChild);
        if (!output.isEmpty())
            host.setStandardOutputFile(output);
        host.setProcessEnvironment(environment);
        host.setWorkingDirectory(dir.path());
        host.start(dir.filePath(QStringLiteral("vindra-host")), args);
        EXPECT_TRUE(host.waitForFinished(30000));
        errors = QString::fromLocal8Bit(host.readAllStandardError());
        return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    }

    QTemporaryDir dir;
    QProcessEnvironment environment;
    QString errors;
};

// A run for a user needs a display, and so does one whose platform was chosen and needs one: the
// host says so. An unattended run without a display and without a chosen platform draws
// offscreen by itself (cron and timers have no session) and ends.
TEST_F(Host, WithoutADisplayOnlyAnUnattendedRunWithNoPlatformChosenRuns) {
    const struct {
        const char* platform; // QT_QPA_PLATFORM, "" for none
        QStringList args;
        int status;
    } cases[] = {
        {"", {}, 2},
        {"xcb", {QStringLiteral("--quit-after-create")}, 2},
        {"wayland", {QStringLiteral("--unattended")}, 2},
        {"",
         {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--unattended")},
         2},
        {"", {QStringLiteral("--quit-after-create")}, 0},
        {"", {QStringLiteral("--unattended")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.args.join(QLatin1Char(' ')).toStdString());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (*c.platform)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(c.platform));
        QFile::remove(dir.filePath(QStringLiteral("PROBE.ini")));
        EXPECT_EQ(run(c.args), c.status) << errors.toStdString();
        if (c.status == 2) {
            EXPECT_TRUE(errors.contains(QStringLiteral("no display"))) << errors.toStdString();
            // Offscreen only for a run that ends by itself: an attended offscreen host would
            // never end, nobody could close it.
            const bool unattended = c.args.contains(QStringLiteral("--unattended")) ||
                                    c.args.contains(QStringLiteral("--quit-after-create"));
            EXPECT_EQ(errors.contains(QStringLiteral("-platform offscreen")), unattended)
                << errors.toStdString();
            EXPECT_EQ(errors.contains(QStringLiteral("/AUTO --quit-after-create")), !unattended)
                << errors.toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("PROBE.ini"))));
        } else {
            // The module's window was made: it wrote its settings file.
            EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("PROBE.ini"))));
        }
    }
}

// A host window closed while the module's creation still ran quits the host once the creation
// has returned: the event loop did not run yet to see it, and would wait for a window that is gone.
TEST_F(Host, QuitsWhenItsWindowWasClosedDuringTheCreation) {
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    EXPECT_EQ(
        run({QStringLiteral("--module"), QStringLiteral(VINDRA_BIN_DIR "/closing-host-module.so")}),
        0)
        << errors.toStdString();
}

// Sizes and places at the integer limits are kept to what the window system draws: the host's
// sums run in 64 bits (under the sanitizers, an overflow would end the run).
TEST_F(Host, OptionsAtTheIntegerLimitsOpenTheModuleWindow) {
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList cases[] = {
        {QStringLiteral("--width"), QStringLiteral("2147483647"), QStringLiteral("--height"),
         QStringLiteral("2147483647")},
        {QStringLiteral("--width"), QStringLiteral("-2147483648")},
        {QStringLiteral("--left"), QStringLiteral("2147483647"), QStringLiteral("--top"),
         QStringLiteral("2147483647")},
        {QStringLiteral("--left"), QStringLiteral("-2147483648"), QStringLiteral("--top"),
         QStringLiteral("-2147483648"), QStringLiteral("--width"),
         QStringLiteral("99999999999999999999")},
    };
    for (const QStringList& options : cases) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(run(QStringList{QStringLiteral("--quit-after-create")} + options), 0)
            << errors.toStdString();
        EXPECT_FALSE(errors.contains(QLatin1String("runtime error"))) << errors.toStdString();
    }
}

// The module speaks the session's language unless --language says otherwise: its error line for
// settings that cannot be read comes in English on an English desktop and in German on a German
// one.
TEST_F(Host, PassesTheSessionsLanguageUnlessTheOptionSaysOtherwise) {
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QLatin1String(name));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("PROBE.ini")));
    const QString english = QStringLiteral("The settings cannot be read"),
                  german = QStringLiteral("Die Einstellungen können nicht gelesen werden");
    const struct {
        const char* lang;
        QStringList args;
        const QString& expected;
    } cases[] = {
        {"en_US.UTF-8", {}, english},
        {"de_DE.UTF-8", {}, german},
        {"C", {}, english},
        {"fr_FR.UTF-8", {}, english}, // no German: English
        {"de_DE.UTF-8", {QStringLiteral("--language"), QStringLiteral("1")}, english},
        {"en_US.UTF-8", {QStringLiteral("--language"), QStringLiteral("0")}, german},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LANG=") + c.lang + " " +
                     c.args.join(QLatin1Char(' ')).toStdString());
        environment.insert(QStringLiteral("LANG"), QLatin1String(c.lang));
        run(QStringList{QStringLiteral("--quit-after-create")} + c.args);
        EXPECT_TRUE(errors.contains(c.expected)) << errors.toStdString();
        EXPECT_FALSE(errors.contains(&c.expected == &english ? german : english))
            << errors.toStdString();
    }
}

// --show-locale tells, without a display, which locale dates take and where it comes from: the
// login's locale.conf over the desktop's LC_TIME, LC_ALL over both; and the language passed.
TEST_F(Host, ShowsTheLocaleOfDatesAndWhereItComesFrom) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"})
        environment.remove(QLatin1String(name));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("config")));
    const QString conf = dir.filePath(QStringLiteral("config/locale.conf"));
    {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("LC_TIME=\"de_DE.UTF-8\" # mine\n");
    }
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("LC_TIME"), QStringLiteral("en_US.UTF-8"));
    const QString output = dir.filePath(QStringLiteral("shown.txt"));
    const auto shown = [&] {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_EQ(run({QStringLiteral("--show-locale")}, {}, output), 0) << errors.toStdString();
    EXPECT_EQ(shown(), QStringLiteral("dates: de_DE.UTF-8 (from %1)\nlanguage: en_US.UTF-8 (from "
                                      "LANG)\nmodule language: 1 (English)\n")
                           .arg(conf));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
    EXPECT_EQ(
        run({QStringLiteral("--show-locale"), QStringLiteral("--language"), QStringLiteral("0")},
            {}, output),
        0);
    EXPECT_TRUE(shown().startsWith(QStringLiteral("dates: fr_FR.UTF-8 (from LC_ALL)\n")))
        << shown().toStdString();
    EXPECT_TRUE(shown().endsWith(QStringLiteral("module language: 0 (Deutsch)\n")))
        << shown().toStdString();
}

// Help and version are printed without a display, and nothing of the module is made.
TEST_F(Host, PrintsHelpAndVersionWithoutADisplay) {
    QProcess host;
    for (const auto& [arg, expected] :
         {std::pair{"--help", "--language <n>"}, std::pair{"--version", "vindra-host 1."}}) {
        SCOPED_TRACE(arg);
        host.setProcessEnvironment(environment);
        host.setWorkingDirectory(dir.path());
        host.start(dir.filePath(QStringLiteral("vindra-host")), {QLatin1String(arg)});
        ASSERT_TRUE(host.waitForFinished(30000));
        EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
        EXPECT_TRUE(host.readAllStandardOutput().contains(expected));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("PROBE.ini"))));
}

} // namespace

namespace {

// --in-data-folder makes the user's data folder, private, to start in (the net test of the
// package sees the history land there); one that cannot be made ends the host at once with an
// error that names it.
TEST_F(Host, RunsInTheDataFolderOrNamesTheOneItCannotMake) {
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    EXPECT_EQ(run({QStringLiteral("--quit-after-create"), QStringLiteral("--in-data-folder")}), 0)
        << errors.toStdString();
    const QString data = dir.filePath(QStringLiteral("data/vindra"));
    EXPECT_EQ(QFileInfo(data).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadUser |
                                                          QFile::WriteUser | QFile::ExeUser);

    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), blocker.fileName());
    EXPECT_EQ(run({QStringLiteral("--quit-after-create"), QStringLiteral("--in-data-folder")}), 1);
    EXPECT_TRUE(errors.contains(blocker.fileName() + QStringLiteral("/vindra")))
        << errors.toStdString();
}

} // namespace

// An unattended run ends with a clear status and says why on the error stream: with too few
// files allowed (GLib would end it with a trap), with its summary line lost on a full output
// stream, and with a PROBE.ini that cannot be read where no sweep was asked for.
TEST_F(Host, AnUnattendedRunShortOfFilesOrOutputEndsWithAStatusThatSaysSo) {
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const auto files = [](rlim_t soft, rlim_t hard) {
        return [soft, hard] {
            const rlimit limit{soft, hard};
            setrlimit(RLIMIT_NOFILE, &limit);
        };
    };
    const struct {
        const char* what;
        std::function<void()> inChild;
        QString output;
        bool probeIniAFolder;
        int status;
        const char* says; // on the error stream; "" for nothing
    } cases[] = {
        {"ulimit -n 12", files(12, 12), QString(), false, 1,
         "may open only 12 files at once (ulimit -n); the host needs at least 64"},
        {"a soft limit of 12 under a higher hard one", files(12, 4096), QString(), false, 0, ""},
        {"output on /dev/full",
         {},
         QStringLiteral("/dev/full"),
         false,
         4,
         "error: The summary line cannot be written to the output stream: "},
        {"PROBE.ini that cannot be read, no /AUTO",
         {},
         QString(),
         true,
         4,
         "error: The settings cannot be read, the built-in values are used. Cannot read the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString settings = dir.filePath(QStringLiteral("PROBE.ini"));
        QFile::remove(settings);
        QDir(settings).removeRecursively();
        if (c.probeIniAFolder) {
            ASSERT_TRUE(QDir().mkdir(settings));
        }
        EXPECT_EQ(run({QStringLiteral("--unattended")}, c.inChild, c.output), c.status)
            << errors.toStdString();
        if (*c.says)
            EXPECT_TRUE(errors.contains(QLatin1String(c.says))) << errors.toStdString();
        else
            EXPECT_EQ(errors, QString());
    }
}

// Errors said before the application exists speak the session's language as the later ones do.
TEST_F(Host, ItsEarliestErrorsSpeakTheSessionsLanguage) {
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    EXPECT_EQ(run({}), 2);
    EXPECT_TRUE(errors.startsWith(QStringLiteral("vindra-host: kein Bildschirm (DISPLAY und "
                                                 "WAYLAND_DISPLAY sind nicht gesetzt)")))
        << errors.toStdString();
    EXPECT_EQ(run({QStringLiteral("--unattended")},
                  [] {
                      const rlimit limit{12, 12};
                      setrlimit(RLIMIT_NOFILE, &limit);
                  }),
              1);
    EXPECT_EQ(errors, QString::fromUtf8("vindra-host: Fehler: dieser Prozess darf nur 12 Dateien "
                                        "gleichzeitig öffnen (ulimit -n); der Host braucht "
                                        "mindestens 64\n"));
}

// The host's own errors are one line each, control characters shown as the window shows them.
TEST_F(Host, ItsOwnErrorsAreOneLineWhateverTheNamesHold) {
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    EXPECT_EQ(run({QStringLiteral("--unattended"), QStringLiteral("--results"),
                   QStringLiteral("sweep\n\x1b[2J.txt")}),
              1);
    EXPECT_EQ(errors, QStringLiteral("vindra-host: the results file \"sweep\\x0A\\x1B[2J.txt\" "
                                     "must end in .csv or .jsonl\n"));
}
