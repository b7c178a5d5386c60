// The echo parameters and the choice of the history file name.
#include "support/WindowFixture.h"

#include "module/core/ModuleState.h"
#include "platform/ui/HotSpeedButton.h"
#include "platform/ui/UpDown.h"
#include "probe/RefusedField.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <memory>

namespace {

using Kind = platform::ScriptedDialogs::Kind;

const QByteArray Head = QByteArray("[GLOBAL]\r\n(c)=") + AttributionText + "\r\n";

QByteArray echoKeys(const char* size, const char* timeout, const char* ttl) {
    return QByteArray("Size=") + size + "\r\nTimeOut=" + timeout + "\r\nTTL=" + ttl + "\r\n";
}

void expectApplied(TFormVindra* w, int size, int timeout, int ttl) {
    // What the echo component sends.
    const platform::net::EchoParams sent = w->PingProbe->EchoParameters();
    EXPECT_EQ(sent.size, size);
    EXPECT_EQ(sent.timeoutMs, timeout);
    EXPECT_EQ(sent.ttl, ttl);
}

} // namespace

class Parameters : public WindowFixture {
  protected:
    // PROBE.ini turned into a folder: no write can replace it, not even as root.
    void blockSettingsFile() {
        ASSERT_TRUE(QFile::remove(path(QStringLiteral("PROBE.ini"))));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("PROBE.ini")));
    }
};

// Steps through the arrow keys of the edits, as the user gives them.
TEST_F(Parameters, SteppingStaysWithinTheLimits) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    const struct {
        QLineEdit* edit;
        platform::TUpDown* upDown;
        int from;
        Qt::Key key;
        const char* shown;
    } cases[] = {
        {w->EditTimeout, w->UpDownTimeout, 4000, Qt::Key_Up, "4100"},
        {w->EditSize, w->UpDownSize, 998, Qt::Key_Up, "1000"},
        {w->EditSize, w->UpDownSize, 32767, Qt::Key_Up, "32767"},
        {w->EditTimeout, w->UpDownTimeout, 32767, Qt::Key_Up, "32767"},
        {w->EditTTL, w->UpDownTTL, 10000, Qt::Key_Up, "10000"},
        {w->EditSize, w->UpDownSize, 2, Qt::Key_Down, "2"},
        {w->EditTimeout, w->UpDownTimeout, 1, Qt::Key_Down, "1"},
        {w->EditTTL, w->UpDownTTL, 2, Qt::Key_Down, "2"},
        {w->EditTTL, w->UpDownTTL, 64, Qt::Key_Down, "62"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit->objectName().toStdString() + " from " + std::to_string(c.from));
        c.upDown->setPosition(c.from);
        QTest::keyClick(c.edit, c.key);
        EXPECT_EQ(c.edit->text(), QLatin1String(c.shown));
    }
    // Each step wrote all three keys; the last values stand in the file and the component,
    // except the TTL of 10000, which cannot be sent and was never written or applied.
    EXPECT_EQ(settings(), Head + echoKeys("2", "1", "62"));
    expectApplied(w, 2, 1, 62);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(Parameters, ChangingOneWritesAllThreeAndAppliesThem) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    w->EditTTL->setText(QStringLiteral("128"));
    EXPECT_EQ(settings(), Head + echoKeys("56", "4000", "128"));
    expectApplied(w, 56, 4000, 128);
    w->EditSize->setText(QStringLiteral("100"));
    EXPECT_EQ(settings(), Head + echoKeys("100", "4000", "128"));
    expectApplied(w, 100, 4000, 128);
}

TEST_F(Parameters, NothingCountsBeforeTheFirstShow) {
    ProbeWindowShown = false;
    HostOsIndex = 13; // a supported edition, as create() gives
    ValidOsMask = 0x3FFFF;
    std::unique_ptr<TFormVindra> w(TfrmVelkTemplate::Create<TFormVindra>());
    ASSERT_EQ(settings(), Head); // created by loading
    w->EditTTL->setText(QStringLiteral("128"));
    w->UpDownSize->stepUp();
    w->AppendRange({QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"), QString(), true});
    EXPECT_EQ(settings(), Head);
    expectApplied(w.get(), 56, 4000, 64);
    EXPECT_FALSE(w->SpeedButtonSave->isEnabled());
}

// A window made after an earlier one was shown loads without writing: the flag stays raised,
// but what loading sets is no change of the user's.
TEST_F(Parameters, LoadingALaterWindowWritesNothing) {
    ASSERT_TRUE(create());
    ModuleFree();
    const QByteArray file =
        Head + echoKeys("100", "250", "128") + "[RANGES]\r\n1.1.1.1=1.1.1.2#1~\r\n";
    writeFile(QStringLiteral("PROBE.ini"), file);
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    EXPECT_EQ(settings(), file);
    expectApplied(w, 100, 250, 128);
    EXPECT_FALSE(w->SpeedButtonSave->isEnabled());
}

TEST_F(Parameters, RefusedTextsAreNeitherWrittenNorApplied) {
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    const struct {
        QLineEdit* edit;
        const char* text;
        const char* reason; // part of the tooltip
    } cases[] = {
        {w->EditSize, "", "2 to 32767"},       {w->EditSize, "abc", "2 to 32767"},
        {w->EditSize, "1", "2 to 32767"},      {w->EditSize, "32768", "2 to 32767"},
        {w->EditTimeout, "0", "1 to 32767"},   {w->EditTimeout, "12.5", "1 to 32767"},
        {w->EditTTL, "1", "2 to 10000"},       {w->EditTTL, "10001", "2 to 10000"},
        {w->EditTTL, "256", "cannot be sent"}, {w->EditTTL, "10000", "at most 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit->objectName().toStdString() + " \"" + c.text + "\"");
        const QString before = c.edit->text();
        const QByteArray file = settings();
        c.edit->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(settings(), file);
        expectApplied(w, 56, 4000, 64);
        EXPECT_TRUE(IsMarkedRefused(c.edit));
        EXPECT_TRUE(c.edit->toolTip().contains(QString::fromUtf8(c.reason)))
            << c.edit->toolTip().toStdString();
        c.edit->setText(before);
        EXPECT_FALSE(IsMarkedRefused(c.edit));
    }
    EXPECT_TRUE(dialogs->shown.empty());
}

// Each value stands on its own: a refused one keeps the value in force, in the component and in
// the file, while the others are written and applied as typed.
TEST_F(Parameters, ARefusedValueHoldsBackNoOther) {
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    w->EditTTL->setText(QStringLiteral("300"));
    EXPECT_EQ(settings(), Head);
    w->EditTimeout->setText(QStringLiteral("2000"));
    EXPECT_EQ(settings(), Head + echoKeys("56", "2000", "64"));
    expectApplied(w, 56, 2000, 64);
    EXPECT_TRUE(IsMarkedRefused(w->EditTTL));
    EXPECT_EQ(w->EditTTL->text(), QStringLiteral("300"));
    w->EditSize->setText(QStringLiteral("abc"));
    w->EditTimeout->setText(QStringLiteral("2500"));
    EXPECT_EQ(settings(), Head + echoKeys("56", "2500", "64"));
    expectApplied(w, 56, 2500, 64);
    w->EditTTL->setText(QStringLiteral("255"));
    EXPECT_EQ(settings(), Head + echoKeys("56", "2500", "255"));
    expectApplied(w, 56, 2500, 255);
    EXPECT_TRUE(IsMarkedRefused(w->EditSize));
    EXPECT_FALSE(IsMarkedRefused(w->EditTTL));
}

// Leaving a refused text shows the value in force; a usable text is left as typed.
TEST_F(Parameters, LeavingARefusedTextShowsTheValueInForce) {
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->PageControl->setCurrentWidget(w->TabSheetEinstellungen);
    w->EditTimeout->setFocus();
    w->EditTimeout->setText(QStringLiteral("0100"));
    w->EditTTL->setFocus();
    EXPECT_EQ(w->EditTimeout->text(), QStringLiteral("0100"));
    w->EditTTL->setText(QStringLiteral("300"));
    w->EditSize->setFocus();
    EXPECT_EQ(w->EditTTL->text(), QStringLiteral("64"));
    EXPECT_FALSE(IsMarkedRefused(w->EditTTL));
    EXPECT_EQ(settings(), Head + echoKeys("56", "0100", "64"));
    expectApplied(w, 56, 100, 64);
}

TEST_F(Parameters, StoredTTLThatCannotBeSentIsNotApplied) {
    writeFile(QStringLiteral("PROBE.ini"), Head + echoKeys("100", "250", "300"));
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->EditTTL->text(), QStringLiteral("300"));
    expectApplied(w, 100, 250, 64);
    EXPECT_TRUE(IsMarkedRefused(w->EditTTL));
    EXPECT_FALSE(IsMarkedRefused(w->EditSize));
}

TEST_F(Parameters, HistoryFileDialog) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    w->EditReportFileName->setText(QStringLiteral("typed.txt"));
    w->SpeedButtonReportFileName->click(); // cancelled
    ASSERT_EQ(dialogs->shown.size(), 1u);
    const platform::FileDialogOptions& first = dialogs->shown[0].options;
    EXPECT_EQ(dialogs->shown[0].kind, Kind::OpenFile);
    EXPECT_EQ(first.initialDir, QStringLiteral("."));
    EXPECT_EQ(first.fileName, QStringLiteral("ZelProbeReport.TXT"));
    EXPECT_TRUE(first.filter.isEmpty());
    EXPECT_FALSE(first.mustExist);
    EXPECT_EQ(w->EditReportFileName->text(), QStringLiteral("typed.txt"));
    EXPECT_EQ(settings(), Head);

    const QString chosen = path(QStringLiteral("history.ini"));
    dialogs->fileAnswers = {chosen};
    w->SpeedButtonReportFileName->click();
    EXPECT_EQ(w->EditReportFileName->text(), chosen);
    EXPECT_EQ(settings(), Head + "ReportFileName=" + chosen.toUtf8() + "\r\n");

    // The next opening starts with the last choice, not with the edit's text.
    w->EditReportFileName->setText(QStringLiteral("other.txt"));
    w->SpeedButtonReportFileName->click();
    ASSERT_EQ(dialogs->shown.size(), 3u);
    EXPECT_EQ(dialogs->shown[2].options.fileName, chosen);
    EXPECT_EQ(w->EditReportFileName->text(), QStringLiteral("other.txt"));
}

// File names compare with regard to case here: an existing history file spelt otherwise is
// offered as it is spelt.
TEST_F(Parameters, DialogOffersTheExistingSpelling) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    writeFile(QStringLiteral("ZelProbeReport.txt"), "[REPORT]\r\n");
    w->SpeedButtonReportFileName->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].options.fileName, QStringLiteral("ZelProbeReport.txt"));
    EXPECT_EQ(w->OpenDialogReportFileName.fileName, QStringLiteral("ZelProbeReport.TXT"));
}

TEST_F(Parameters, RefusedWritesNameTheFile) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    blockSettingsFile();
    w->EditTimeout->setText(QStringLiteral("300"));
    // The write failed, so the value is not applied either.
    expectApplied(w, 56, 4000, 64);

    dialogs->fileAnswers = {path(QStringLiteral("h.ini"))};
    w->SpeedButtonReportFileName->click();
    EXPECT_EQ(w->EditReportFileName->text(), path(QStringLiteral("h.ini")));

    const QStringList errors = dialogs->texts(Kind::Error);
    ASSERT_EQ(errors.size(), 2);
    for (const QString& e : errors)
        EXPECT_TRUE(e.contains(path(QStringLiteral("PROBE.ini")))) << e.toStdString();
}
