// The settings object: one read of PROBE.ini, values as they may be used, and writers that keep
// it the same as the file.
#include "platform/Error.h"
#include "probe/core/ProbeSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ProbeSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings.setFile(dir.filePath(QStringLiteral("PROBE.ini")));
    }
    void write(const QByteArray& bytes) {
        QFile file(settings.file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray read() const {
        QFile file(settings.file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
    }

    QTemporaryDir dir;
    ProbeSettings settings;
};

TEST_F(ProbeSettingsTest, NoFileKeepsTheBuiltInValuesAndCreateWritesTheAttributionOnly) {
    EXPECT_FALSE(settings.load());
    EXPECT_EQ(read(), QByteArray("<absent>"));
    EXPECT_EQ(settings.reportFileName(), QStringLiteral(".\\ZelProbeReport.txt"));
    EXPECT_EQ(settings.value(SizeParameter), 56);
    EXPECT_EQ(settings.value(TimeoutParameter), 4000);
    EXPECT_EQ(settings.value(TTLParameter), 64);
    EXPECT_EQ(settings.probeWindow(), 65536);
    EXPECT_EQ(settings.probeInterval(), 250);
    EXPECT_EQ(settings.secondLook(), 1);
    EXPECT_EQ(settings.secondLookPorts(), (std::vector<quint16>{80, 443, 22, 445, 139, 135, 3389}));
    settings.create();
    EXPECT_EQ(read(), QByteArray("[GLOBAL]\r\n(c)=Vindra IPv4 address prober\r\n"));
}

// Read once: what was loaded stays when the file changes or goes afterwards.
TEST_F(ProbeSettingsTest, LoadReadsEveryValueOnce) {
    write("[global]\r\nsize=1000\r\nTimeOut=\r\nTTL=99999\r\nReportFileName=/tmp/h.txt\r\n"
          "ProbeWindow=0\r\nProbeInterval=12\r\nSecondLook=7\r\nSecondLookPorts=445, 80\r\n"
          "[ranges]\r\n10.0.0.1=10.0.0.20#1~Lab#~x\r\n"
          "10.0.1.1=10.0.1.9#0~\r\n");
    ASSERT_TRUE(settings.load());
    ASSERT_TRUE(QFile::remove(settings.file()));
    EXPECT_EQ(settings.value(SizeParameter), 1000);
    EXPECT_EQ(settings.value(TimeoutParameter), 4000); // empty: no whole number
    EXPECT_EQ(settings.value(TTLParameter), 10000);    // the nearest bound
    EXPECT_EQ(settings.probeWindow(), 1);
    EXPECT_EQ(settings.probeInterval(), 12);
    EXPECT_EQ(settings.secondLook(), 2);
    EXPECT_EQ(settings.secondLookPorts(), (std::vector<quint16>{445, 80}));
    EXPECT_EQ(settings.reportFileName(), QStringLiteral("/tmp/h.txt"));
    const QList<RangeEntry> expected{
        {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.20"), QStringLiteral("Lab#~x"), true},
        {QStringLiteral("10.0.1.1"), QStringLiteral("10.0.1.9"), QString(), false}};
    EXPECT_EQ(settings.ranges(), expected);
}

TEST(SecondLookSettingsTest, PortListsAsTheyMayBeUsed) {
    const struct {
        const char* text;
        std::vector<quint16> ports;
    } cases[] = {
        {"80", {80}},
        {" 443 , 22,443,", {443, 22}}, // blanks around, an empty item, a repeat
        {"0,70000,-5", {1, 65535}},    // the nearest bound, each once
        {"http,22", {22}},             // an item that is no number is left out
        {"", {80, 443, 22, 445, 139, 135, 3389}},
        {"none", {80, 443, 22, 445, 139, 135, 3389}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StoredPorts(QString::fromLatin1(c.text)), c.ports);
    }
    for (const auto& [text, level] : {std::pair{"0", 0}, {"2", 2}, {"3", 2}, {"-1", 0}, {"x", 1}})
        EXPECT_EQ(StoredParameter(QString::fromLatin1(text), SecondLookParameter), level) << text;
}

// Each writer writes its own keys in one opening of the file, and what it holds afterwards is
// what the next load reads.
TEST_F(ProbeSettingsTest, WritersLeaveTheFileAsTheNextLoadReadsIt) {
    write("[GLOBAL]\r\n(c)=x\r\n[RANGES]\r\n1.1.1.1=1.1.1.2#1~a\r\n");
    ASSERT_TRUE(settings.load());
    settings.writeEchoParameters(QStringLiteral("100"), QStringLiteral("300"),
                                 QStringLiteral("20"));
    settings.writeReportFileName(QStringLiteral("hist.txt"));
    settings.writeRanges(
        {{QStringLiteral("2.2.2.2"), QStringLiteral("2.2.2.9"), QStringLiteral("b"), false}});
    EXPECT_EQ(read(), QByteArray("[GLOBAL]\r\n(c)=x\r\nSize=100\r\nTimeOut=300\r\nTTL=20\r\n"
                                 "ReportFileName=hist.txt\r\n[RANGES]\r\n2.2.2.2=2.2.2.9#0~b\r\n"));
    ProbeSettings again;
    again.setFile(settings.file());
    ASSERT_TRUE(again.load());
    for (const EchoParameter* p : {&SizeParameter, &TimeoutParameter, &TTLParameter})
        EXPECT_EQ(settings.value(*p), again.value(*p)) << p->key;
    EXPECT_EQ(settings.value(TimeoutParameter), 300);
    EXPECT_EQ(settings.reportFileName(), again.reportFileName());
    EXPECT_EQ(settings.ranges(), again.ranges());
}

// A refused write throws naming the file and leaves the values that were held.
TEST_F(ProbeSettingsTest, RefusedWriteKeepsTheHeldValues) {
    write("[GLOBAL]\r\nTimeOut=700\r\nReportFileName=a.txt\r\n");
    ASSERT_TRUE(settings.load());
    // A folder in the file's place: no write can replace it, not even as root.
    ASSERT_TRUE(QFile::remove(settings.file()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("PROBE.ini")));
    try {
        settings.writeEchoParameters(QStringLiteral("8"), QStringLiteral("9"),
                                     QStringLiteral("10"));
        ADD_FAILURE() << "written";
    } catch (const platform::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("PROBE.ini"))) << e.what();
    }
    EXPECT_THROW(settings.writeReportFileName(QStringLiteral("b.txt")), platform::Error);
    EXPECT_EQ(settings.value(TimeoutParameter), 700);
    EXPECT_EQ(settings.reportFileName(), QStringLiteral("a.txt"));
}

} // namespace

// The echo values in force take only what an echo request can carry, each checked once there.
TEST_F(ProbeSettingsTest, EchoValuesInForceTakeOnlyValuesThatCanTravel) {
    ProbeSettings settings;
    struct Case {
        const char* what;
        const EchoParameter& parameter;
        int value;
        bool taken;
    };
    const Case cases[] = {
        {"size at its least", SizeParameter, 2, true},
        {"size below it", SizeParameter, 1, false},
        {"size at its most", SizeParameter, 32767, true},
        {"time-out of 1 ms", TimeoutParameter, 1, true},
        {"time-out of 0", TimeoutParameter, 0, false},
        {"TTL 255", TTLParameter, 255, true},
        {"TTL 256, within the up-down but not sendable", TTLParameter, 256, false},
        {"probe window is no echo value", ProbeWindowParameter, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = settings.echoValue(c.parameter);
        EXPECT_EQ(settings.setEchoValue(c.parameter, c.value), c.taken);
        EXPECT_EQ(settings.echoValue(c.parameter), c.taken ? c.value : before);
    }
    const platform::net::EchoParams& params = settings.echoParams();
    EXPECT_EQ(params.size, 32767);
    EXPECT_EQ(params.timeoutMs, 1);
    EXPECT_EQ(params.ttl, 255);
    EXPECT_TRUE(platform::net::echoParamsFault(params).isEmpty());
}
