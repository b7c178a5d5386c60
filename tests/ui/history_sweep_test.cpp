// A sweep and a report over a history file whose stored last answers do not all read back,
// against the scripted echo and look-up backend: no network, no privilege.
#include "support/WindowFixture.h"

#include "platform/locale/DateTimeText.h"
#include "platform/messages/Messages.h"
#include "platform/ui/HotSpeedButton.h"
#include "platform/ui/PlainTextView.h"
#include "probing/core/SweepSummary.h"
#include "support/ScriptedProbeBackend.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QStatusBar>

using platform::net::ScriptedProbeBackend;
using Kind = platform::ScriptedDialogs::Kind;

namespace {

const QString kHistory = QStringLiteral("ZelProbeReport.txt");
const QString kNow = QStringLiteral("07.03.2025 14:05:09");

class HistorySweepTest : public ScriptedSweepFixture {
  protected:
    void SetUp() override {
        ScriptedSweepFixture::SetUp();
        // 10.0.0.1 and 10.0.0.3 answer, 10.0.0.2 and 10.0.0.4 are silent.
        backend->echoes[QStringLiteral("10.0.0.1")] = {1, 2, 5};
        backend->echoes[QStringLiteral("10.0.0.3")] = {1, 3, 1};
        backend->reverse[QStringLiteral("10.0.0.2")] = {0, QStringLiteral("two.test"), 2};
    }

    TFormVindra* open(int window) {
        writeFile(QStringLiteral("PROBE.ini"),
                  "[GLOBAL]\r\nTimeOut=30\r\nProbeWindow=" + QByteArray::number(window) +
                      "\r\n[RANGES]\r\n10.0.0.1=10.0.0.4#1~four\r\n");
        return create();
    }
};

// Whatever number of addresses is under way at once: the sweep completes, the answering
// addresses get their new time, the silent ones keep their text byte for byte, one error box
// names all three unreadable texts before the end notice, and the report then lists every
// readable entry and names the texts that are still unreadable once.
TEST_F(HistorySweepTest, UnreadableTextsNeitherStopTheSweepNorTheReport) {
    for (int window : {1, 4}) {
        SCOPED_TRACE(window);
        writeFile(kHistory, "[REPORT]\r\n10.0.0.1=%-d/%-m/25 02:09:12\r\n10.0.0.2=gestern\r\n"
                            "10.0.0.3=01.01.2025 08:00:00\r\n10.0.0.4=13/13/25 21:07:08\r\n"
                            "10.0.0.9=01.01.2025 08:00:00\r\n");
        dialogs->shown.clear();
        TFormVindra* w = open(window);
        ASSERT_TRUE(w);
        std::vector<SweepSummary> notices;
        std::vector<std::string> files;
        int errorsAtNotice = -1;
        QObject listener;
        const unsigned notice = platform::RegisterWindowMessage(SweepEndedMessageName);
        const platform::HWND handle = platform::registerWindow(
            &listener, [&](unsigned msg, platform::WPARAM, platform::LPARAM lParam) {
                if (msg == notice) {
                    notices.push_back(*reinterpret_cast<const SweepSummary*>(lParam));
                    files.push_back(notices.back().historyFile);
                    errorsAtNotice = int(dialogs->texts(Kind::Error).size());
                }
                return platform::LRESULT(0);
            });
        w->PingButton->click();
        platform::unregisterWindow(handle);

        EXPECT_EQ(w->StatusBarProbe->currentMessage(),
                  QStringLiteral("Alle Ranges wurden abgearbeitet !"));
        ASSERT_EQ(resultRows(w), 4);
        const QStringList lastAnswers{kNow, "gestern", kNow, "13/13/25 21:07:08"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(resultText(w, i, 3), lastAnswers[i]) << i;
        EXPECT_EQ(readFile(kHistory),
                  QByteArray("[REPORT]\r\n10.0.0.1=07.03.2025 14:05:09\r\n10.0.0.2=gestern\r\n"
                             "10.0.0.3=07.03.2025 14:05:09\r\n10.0.0.4=13/13/25 21:07:08\r\n"
                             "10.0.0.9=01.01.2025 08:00:00\r\n"));
        const QString file = QFileInfo(path(kHistory)).absoluteFilePath();
        const QStringList errors = dialogs->texts(Kind::Error);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(
            QString::fromUtf8("3 gespeicherte letzte Antworten in der Historiendatei \"%1\" können "
                              "nicht als Datum mit Uhrzeit gelesen werden: 10.0.0.1 (\"%-d/%-m/25 "
                              "02:09:12\"), 10.0.0.2 "
                              "(\"gestern\"), 10.0.0.4 (\"13/13/25 21:07:08\").")
                .arg(file)))
            << errors[0].toStdString();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(errorsAtNotice, 1);
        EXPECT_EQ(notices[0].swept, 4);
        EXPECT_EQ(notices[0].answered, 2);
        EXPECT_EQ(notices[0].silent, 2);
        EXPECT_EQ(notices[0].unreadable, 3);
        EXPECT_TRUE(notices[0].completed);
        EXPECT_EQ(QString::fromStdString(files[0]), file);

        // Everything readable is older than 60 days except the two new answers.
        w->SpeedButton1->click();
        EXPECT_EQ(w->RichEditReport->toPlainText(),
                  QStringLiteral("10.0.0.9 - letzte Antwort am 01.01.2025 08:00:00"));
        ASSERT_EQ(dialogs->texts(Kind::Error).size(), 2);
        EXPECT_TRUE(dialogs->texts(Kind::Error)[1].startsWith(
            QString::fromUtf8("2 gespeicherte letzte Antworten in der Historiendatei \"%1\" können "
                              "nicht als Datum mit Uhrzeit gelesen werden: 10.0.0.2 (\"gestern\"), "
                              "10.0.0.4 (\"13/13/25 "
                              "21:07:08\").")
                .arg(file)))
            << dialogs->texts(Kind::Error)[1].toStdString();
        ModuleFree();
    }
}

} // namespace
