// The account service's locale of the user, asked over a system bus of the test's own (a
// dbus-daemon it starts, and a stand-in service): its formats and language where it answers, and
// nothing from it where it does not run or does not answer.
#include "platform/locale/LoginLocale.h"
#include "support/EnvVar.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace platform;

namespace {

class AccountLocaleTest : public ::testing::Test {
  protected:
    // One bus for the process: the bus library takes its address from the environment once.
    static void SetUpTestSuite() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        ASSERT_FALSE(daemon.isEmpty()) << "install dbus-daemon";
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        const QString socket = dir_->filePath(QStringLiteral("bus"));
        QFile config(dir_->filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(
            "<busconfig><type>system</type><listen>unix:path=" + QFile::encodeName(socket) +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n");
        config.close();
        bus_ = new QProcess;
        bus_->start(daemon, {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--config-file=") + config.fileName()});
        ASSERT_TRUE(bus_->waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(socket) && waited.elapsed() < 5000)
            QThread::msleep(10);
        ASSERT_TRUE(QFile::exists(socket)) << bus_->readAllStandardError().toStdString();
        address_ = new EnvVar("DBUS_SYSTEM_BUS_ADDRESS",
                              ("unix:path=" + socket).toLocal8Bit().constData());
    }

    static void TearDownTestSuite() {
        if (bus_) {
            bus_->kill();
            bus_->waitForFinished();
        }
        delete bus_;
        delete address_;
        delete dir_;
    }

    void SetUp() override { ASSERT_TRUE(bus_ && bus_->state() == QProcess::Running); }

    void TearDown() override {
        service_.kill();
        service_.waitForFinished();
    }

    // Starts the stand-in and waits until it owns its name.
    void startService(const QStringList& args) {
        service_.start(QStringLiteral(VINDRA_BIN_DIR "/accounts-service"), args);
        ASSERT_TRUE(service_.waitForStarted());
        {
            QDBusConnection bus =
                QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("test"));
            ASSERT_TRUE(bus.isConnected());
            const QString name = QStringLiteral("org.freedesktop.Accounts");
            QElapsedTimer waited;
            waited.start();
            while (!bus.interface()->isServiceRegistered(name) && waited.elapsed() < 5000)
                QThread::msleep(10);
            EXPECT_TRUE(bus.interface()->isServiceRegistered(name))
                << service_.readAllStandardError().toStdString();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("test"));
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline QProcess* bus_ = nullptr;
    static inline EnvVar* address_ = nullptr;
    QProcess service_;
};

TEST_F(AccountLocaleTest, FormatsAndLanguageComeFromTheServiceWhereItRuns) {
    EXPECT_NE(accountLocale().name, "AccountsService"); // a bus without the service
    startService({"FormatsLocale=de_DE.UTF-8", "Language=en_US.UTF-8:en"});
    const LocaleSource asked = accountLocale();
    EXPECT_EQ(asked.name, "AccountsService");
    EXPECT_EQ(asked.variables,
              (LocaleVariables{{"LC_TIME", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}}));
    EXPECT_EQ(loginLocale({asked}, "LC_TIME").name, "de_DE.UTF-8");
    EXPECT_EQ(loginLocale({asked}, "LC_MESSAGES").name, "en_US.UTF-8");
}

// A service without the formats property (upstream's): its language serves for both.
TEST_F(AccountLocaleTest, WithoutFormatsTheLanguageServes) {
    startService({"Language=fr_FR.UTF-8"});
    const LocaleSource asked = accountLocale();
    EXPECT_EQ(asked.variables, (LocaleVariables{{"LANG", "fr_FR.UTF-8"}}));
    EXPECT_EQ(loginLocale({asked}, "LC_TIME").name, "fr_FR.UTF-8");
}

// A service that takes the call and never answers holds no run for long.
TEST_F(AccountLocaleTest, AServiceThatNeverAnswersIsPassedOver) {
    startService({"--silent"});
    QElapsedTimer clock;
    clock.start();
    EXPECT_NE(accountLocale().name, "AccountsService");
    EXPECT_LT(clock.elapsed(), 5000);
}

} // namespace
