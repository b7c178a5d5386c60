// The report page driven through its controls: generation, day count, saving and the viewer.
#include "support/WindowFixture.h"

#include "platform/locale/DateTimeText.h"
#include "platform/ui/HotSpeedButton.h"
#include "platform/ui/PlainTextView.h"
#include "platform/ui/UpDown.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <sys/stat.h>

namespace {

using Kind = platform::ScriptedDialogs::Kind;

// Now is 15.06.2003 12:00:00; the first entry is 61 days old, the second 59, the third has
// never answered.
const QByteArray History = "[REPORT]\r\n"
                           "10.0.0.9=15.04.2003 12:00:00\r\n"
                           "10.0.0.1=17.04.2003 12:00:00\r\n"
                           "10.0.0.3=\r\n";
const QString HistoryName = QStringLiteral("ZelProbeReport.txt");

class ReportPage : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
        const QDateTime now(QDate(2003, 6, 15), QTime(12, 0), Qt::LocalTime);
        platform::setClock([now] { return now; });
    }
    void TearDown() override {
        WindowFixture::TearDown();
        platform::setClock({});
        platform::setDateTimeFormat(std::nullopt);
    }

    TFormVindra* open(qint32 language = 0) {
        TFormVindra* w = create(language);
        if (w)
            w->PageControl->setCurrentWidget(w->TabSheetReport);
        return w;
    }
    QString report() const { return ProbeForm->RichEditReport->toPlainText(); }
    QStringList errors() const { return dialogs->texts(Kind::Error); }
};

TEST_F(ReportPage, GeneratingTwiceGivesTheSameReport) {
    writeFile(HistoryName, History);
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(report(), QString());
    w->SpeedButton1->click();
    EXPECT_EQ(report(), QStringLiteral("10.0.0.9 - letzte Antwort am 15.04.2003 12:00:00"));
    w->CheckBox1->click();
    const QString expected = QStringLiteral("10.0.0.9 - letzte Antwort am 15.04.2003 12:00:00\n"
                                            "10.0.0.3 - wurde noch nie benutzt");
    w->SpeedButton1->click();
    EXPECT_EQ(report(), expected);
    w->SpeedButton1->click();
    EXPECT_EQ(report(), expected);
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(ReportPage, EnglishTextsAndNoLineLeavesTheViewEmpty) {
    writeFile(HistoryName, History);
    TFormVindra* w = open(1);
    ASSERT_TRUE(w);
    w->CheckBox1->click();
    w->SpeedButton1->click();
    EXPECT_EQ(report(), QStringLiteral("10.0.0.9 - last Answer from 15.04.2003 12:00:00\n"
                                       "10.0.0.3 - never used before"));
    // Nothing older than 100 days and the box cleared: the earlier report is gone as well.
    w->UpDownTage->setPosition(100);
    w->CheckBox1->click();
    w->SpeedButton1->click();
    EXPECT_EQ(report(), QString());
}

TEST_F(ReportPage, TypedDayCountOutsideOneToHundredIsIgnored) {
    writeFile(HistoryName, History);
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->EditTage->text(), QStringLiteral("60"));
    const auto expectSixty = [&] {
        EXPECT_EQ(w->UpDownTage->position(), 60);
        w->SpeedButton1->click();
        EXPECT_EQ(report(), QStringLiteral("10.0.0.9 - letzte Antwort am 15.04.2003 12:00:00"));
    };
    // Emptied, and letters typed key by key.
    w->EditTage->selectAll();
    QTest::keyClick(w->EditTage, Qt::Key_Backspace);
    EXPECT_EQ(w->EditTage->text(), QString());
    expectSixty();
    QTest::keyClicks(w->EditTage, QStringLiteral("abc"));
    expectSixty();
    // Texts replacing the whole edit at once, as a paste does.
    for (const char* typed : {"500", "0", "-5", "6x", "12.5"}) {
        SCOPED_TRACE(typed);
        w->EditTage->selectAll();
        w->EditTage->insert(QString::fromLatin1(typed));
        EXPECT_EQ(w->EditTage->text(), QString::fromLatin1(typed));
        expectSixty();
    }
    // A valid number is taken: now the 59-day-old entry is listed too.
    w->EditTage->selectAll();
    QTest::keyClicks(w->EditTage, QStringLiteral("58"));
    EXPECT_EQ(w->UpDownTage->position(), 58);
    w->SpeedButton1->click();
    EXPECT_EQ(report(), QStringLiteral("10.0.0.9 - letzte Antwort am 15.04.2003 12:00:00\n"
                                       "10.0.0.1 - letzte Antwort am 17.04.2003 12:00:00"));
}

// The report lists every readable entry and names the unreadable ones together in one box.
TEST_F(ReportPage, UnreadableValuesAreNamedOnceAndTheReportGoesOn) {
    writeFile(HistoryName, "[REPORT]\r\n10.0.0.9=15.04.2003 12:00:00\r\n10.0.0.2=gestern\r\n"
                           "10.0.0.3=\r\n10.0.0.4=%-d/%-m/03 02:09:12\r\n");
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    w->CheckBox1->click();
    w->SpeedButton1->click();
    EXPECT_EQ(report(), QStringLiteral("10.0.0.9 - letzte Antwort am 15.04.2003 12:00:00\n"
                                       "10.0.0.3 - wurde noch nie benutzt"));
    ASSERT_EQ(errors().size(), 1);
    for (const char* named : {"2 gespeicherte letzte Antworten", "10.0.0.2 (\"gestern\")",
                              "10.0.0.4 (\"%-d/%-m/03 02:09:12\")", "ZelProbeReport.txt"})
        EXPECT_TRUE(errors()[0].contains(QLatin1String(named))) << errors()[0].toStdString();
    // The window stays usable.
    writeFile(HistoryName, History);
    w->SpeedButton1->click();
    EXPECT_EQ(report().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(errors().size(), 1);
}

TEST_F(ReportPage, SaveWritesTheViewWithHandEditsAndCancelWritesNothing) {
    writeFile(HistoryName, History);
    writeFile(QStringLiteral("out.txt"), "old content that is longer than the report\r\n");
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    w->SpeedButton1->click();
    w->RichEditReport->moveCursorToEnd();
    QTest::keyClick(w->RichEditReport, Qt::Key_Return);
    QTest::keyClicks(w->RichEditReport, QStringLiteral("Pr"));
    w->RichEditReport->insertPlainText(QString::fromUtf8("\u00fc"));
    QTest::keyClicks(w->RichEditReport, QStringLiteral("fen"));

    dialogs->fileAnswers.push_back(path(QStringLiteral("out.txt")));
    w->SpeedButtonSaveReport->click();
    const QByteArray saved = "10.0.0.9 - letzte Antwort am 15.04.2003 12:00:00\r\nPr\xc3\xbc"
                             "fen\r\n";
    EXPECT_EQ(readFile(QStringLiteral("out.txt")), saved);

    // A changed view and a cancelled dialog: the file keeps the earlier save.
    QTest::keyClicks(w->RichEditReport, QStringLiteral(" more"));
    w->SpeedButtonSaveReport->click();
    EXPECT_EQ(readFile(QStringLiteral("out.txt")), saved);
    EXPECT_TRUE(errors().isEmpty());

    const std::vector<platform::ScriptedDialogs::Shown>& shown = dialogs->shown;
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& s : shown) {
        EXPECT_EQ(s.kind, Kind::SaveFile);
        EXPECT_TRUE(s.options.filter.isEmpty());
        EXPECT_TRUE(s.options.defaultSuffix.isEmpty());
        EXPECT_TRUE(s.options.initialDir.isEmpty());
        EXPECT_FALSE(s.options.confirmOverwrite);
    }
    // No name the first time, the chosen one the next.
    EXPECT_EQ(shown[0].options.fileName, QString());
    EXPECT_EQ(shown[1].options.fileName, path(QStringLiteral("out.txt")));
}

TEST_F(ReportPage, UnwritableReportFileNamesItAndKeepsTheView) {
    writeFile(HistoryName, History);
    writeFile(QStringLiteral("plain"), "x");
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    w->SpeedButton1->click();
    const QString before = report();
    const QString target = path(QStringLiteral("plain/report.txt"));
    dialogs->fileAnswers.push_back(target);
    w->SpeedButtonSaveReport->click();
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains(target)) << errors()[0].toStdString();
    EXPECT_EQ(report(), before);
    EXPECT_EQ(readFile(QStringLiteral("plain")), QByteArray("x"));
}

TEST_F(ReportPage, CaptionNamesTheBuiltInFileWhenThereIsNone) {
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GroupBox1->title(), QStringLiteral("Report File:.\\ZelProbeReport.txt"));
    EXPECT_EQ(w->RichEditReportFile->toPlainText(), QString());
    EXPECT_FALSE(w->GroupBox1->isVisible());
    w->SpeedButton1->click();
    EXPECT_EQ(report(), QString());
    EXPECT_TRUE(dialogs->shown.empty());
}

// The viewer names what stands where the history file should be, instead of showing nothing.
TEST_F(ReportPage, ViewerNamesASpecialFileWithItsKind) {
    ASSERT_EQ(mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0644), 0);
    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("folder"))));
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    const struct {
        const char* name;
        const char* says;
    } cases[] = {{".\\fifo", "ist ein FIFO, keine Datei"},
                 {".\\folder", "ist ein Ordner, keine Datei"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->shown.clear();
        w->EditReportFileName->setText(QString::fromLatin1(c.name));
        w->PageControl->setCurrentWidget(w->TabSheetProbe);
        w->PageControl->setCurrentWidget(w->TabSheetReport);
        ASSERT_EQ(errors().size(), 1);
        EXPECT_TRUE(errors()[0].contains(QLatin1String(c.says))) << errors()[0].toStdString();
        EXPECT_EQ(w->RichEditReportFile->toPlainText(), QString());
    }
}

TEST_F(ReportPage, ViewerIsReloadedOnlyWhenThePageIsShown) {
    writeFile(HistoryName, History);
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    const QString first = QStringLiteral("[REPORT]\n10.0.0.9=15.04.2003 12:00:00\n"
                                         "10.0.0.1=17.04.2003 12:00:00\n10.0.0.3=");
    EXPECT_EQ(w->RichEditReportFile->toPlainText(), first);

    writeFile(HistoryName, "[REPORT]\r\n10.0.0.7=01.01.2003 08:00:00\r\n");
    w->CheckBoxReportFileAnzeigen->click();
    EXPECT_TRUE(w->GroupBox1->isVisible());
    w->SpeedButton1->click();
    EXPECT_EQ(report(), QStringLiteral("10.0.0.7 - letzte Antwort am 01.01.2003 08:00:00"));
    EXPECT_EQ(w->RichEditReportFile->toPlainText(), first);

    // A changed name is read afresh at the next show of the page.
    writeFile(QStringLiteral("other.txt"), "[REPORT]\r\n10.0.0.8=\r\n");
    w->EditReportFileName->setText(QStringLiteral(".\\other.txt"));
    w->PageControl->setCurrentWidget(w->TabSheetProbe);
    w->PageControl->setCurrentWidget(w->TabSheetReport);
    EXPECT_EQ(w->RichEditReportFile->toPlainText(), QStringLiteral("[REPORT]\n10.0.0.8="));
    EXPECT_EQ(w->GroupBox1->title(), QStringLiteral("Report File:.\\other.txt"));
    EXPECT_TRUE(w->GroupBox1->isVisible());

    w->CheckBoxReportFileAnzeigen->click();
    EXPECT_FALSE(w->GroupBox1->isVisible());
    EXPECT_TRUE(errors().isEmpty());
}

// A show with the file as the viewer last read it loads nothing; a changed file, a replaced one
// of the same size, or text typed into the viewer is loaded again.
TEST_F(ReportPage, ViewerIsLoadedAgainOnlyWhenItWouldShowSomethingElse) {
    writeFile(HistoryName, History);
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    QSignalSpy loads(w->RichEditReportFile, &platform::PlainTextView::textChanged);
    const auto showAgain = [w] {
        w->PageControl->setCurrentWidget(w->TabSheetProbe);
        w->PageControl->setCurrentWidget(w->TabSheetReport);
    };
    showAgain();
    EXPECT_EQ(loads.count(), 0);

    // Same size, another file in its place.
    const QByteArray same = QByteArray(History).replace("10.0.0.9", "10.0.0.8");
    const QString replacement = path(QStringLiteral("new.txt"));
    writeFile(QStringLiteral("new.txt"), same);
    ASSERT_TRUE(QFile::remove(path(HistoryName)) && QFile::rename(replacement, path(HistoryName)));
    showAgain();
    EXPECT_TRUE(
        w->RichEditReportFile->toPlainText().startsWith(QStringLiteral("[REPORT]\n10.0.0.8=")));

    w->RichEditReportFile->setFocus();
    QTest::keyClicks(w->RichEditReportFile, "typed");
    showAgain();
    EXPECT_FALSE(w->RichEditReportFile->toPlainText().contains(QStringLiteral("typed")));
    loads.clear();
    showAgain();
    EXPECT_EQ(loads.count(), 0);
    EXPECT_TRUE(errors().isEmpty());
}

// Tab in the two text views moves the focus, Shift+Tab back; no tab character is typed.
TEST_F(ReportPage, TabInTheViewsMovesTheFocus) {
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->CheckBoxReportFileAnzeigen->click();
    for (platform::PlainTextView* view : {w->RichEditReport, w->RichEditReportFile}) {
        SCOPED_TRACE(view->objectName().toStdString());
        view->setFocus();
        ASSERT_TRUE(view->hasFocus());
        QTest::keyClick(view, Qt::Key_Tab);
        EXPECT_FALSE(view->hasFocus());
        EXPECT_FALSE(view->toPlainText().contains(QLatin1Char('\t')));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(view->hasFocus());
        EXPECT_FALSE(view->toPlainText().contains(QLatin1Char('\t')));
    }
}

// The splitter below the viewer drags the viewer's height; the filter follows it and the report
// view takes what is left, keeping some room of its own.
TEST_F(ReportPage, SplitterDragsTheViewersHeight) {
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    w->CheckBoxReportFileAnzeigen->click();
    const auto drag = [w](int dy) {
        const auto send = [w](QEvent::Type type, int y, Qt::MouseButtons buttons) {
            const QPointF local(10, 1 + y);
            QMouseEvent event(type, local, w->Splitter1->mapToGlobal(local), Qt::LeftButton,
                              buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(w->Splitter1, &event);
        };
        send(QEvent::MouseButtonPress, 0, Qt::LeftButton);
        send(QEvent::MouseMove, dy, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, dy, Qt::NoButton);
    };
    const int viewer = w->GroupBox1->height();
    const int filterTop = w->GroupBox2->y();
    const int report = w->GroupBoxReport->height();
    // Within the room the report view can give: it keeps its save button (see the geometry test).
    drag(20);
    EXPECT_EQ(w->GroupBox1->height(), viewer + 20);
    EXPECT_EQ(w->Splitter1->y(), viewer + 20);
    EXPECT_EQ(w->GroupBox2->y(), filterTop + 20);
    EXPECT_EQ(w->GroupBoxReport->height(), report - 20);
    drag(-10);
    EXPECT_EQ(w->GroupBox1->height(), viewer + 10);
    drag(10000);
    EXPECT_GE(w->GroupBoxReport->height(), 30);
    drag(-10000);
    EXPECT_GE(w->GroupBox1->height(), 30);
    EXPECT_EQ(w->GroupBox2->y(), w->GroupBox1->height() + w->Splitter1->height());
}

// A timer's run wrote the history under the login's locale (locale.conf in the user's
// configuration folder), or with none (C), or a hand edit in ISO 8601: the German session's
// report reads them all, lists what is old, copies the text as it stands and names nothing
// unreadable; and an English session reads what a German login's timer wrote.
TEST_F(ReportPage, ReadsWhatATimerWroteUnderTheLoginsLocale) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const auto login = [&](const QByteArray& name) {
        QFile file(config.filePath(QStringLiteral("locale.conf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("LANG=" + name + "\n");
    };

    login("en_US.UTF-8");
    writeFile(HistoryName, "[REPORT]\r\n10.0.0.9=04/15/2003 12:00:00 PM\r\n"
                           "10.0.0.1=04/17/2003 12:00:00 PM\r\n10.0.0.5=04/14/03 08:00:00\r\n"
                           "10.0.0.6=2003-04-16T11:59:59\r\n10.0.0.7=2003-04-18 12:00:00\r\n");
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    w->SpeedButton1->click();
    EXPECT_EQ(report().toStdString(),
              QStringLiteral("10.0.0.9 - letzte Antwort am 04/15/2003 12:00:00 PM\n"
                             "10.0.0.5 - letzte Antwort am 04/14/03 08:00:00\n"
                             "10.0.0.6 - letzte Antwort am 2003-04-16T11:59:59")
                  .toStdString());
    EXPECT_EQ(errors(), QStringList());
    ModuleFree();

    login("de_DE.UTF-8");
    platform::setDateTimeFormat(platform::DateTimeFormat{"%m/%d/%Y", "%I:%M:%S %p"});
    writeFile(HistoryName, History);
    w = open(1);
    ASSERT_TRUE(w);
    w->SpeedButton1->click();
    EXPECT_EQ(report(), QStringLiteral("10.0.0.9 - last Answer from 15.04.2003 12:00:00"));
    EXPECT_EQ(errors(), QStringList());
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace

// A history of some thousand lines, below what goes to a worker, and its report come into their
// views whole at once: as the file stands, not modified, nothing to undo; a second generation
// replaces the first, and a save saves the whole report.
TEST_F(ReportPage, LongTextsComeIntoTheirViewsWhole) {
    QByteArray history = "[REPORT]\r\n";
    QStringList lines;
    for (int i = 0; i < 40000; ++i) {
        const QString address = QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
        history += address.toLatin1() + "=15.04.2003 12:00:00\r\n";
        lines << address + QStringLiteral(" - letzte Antwort am 15.04.2003 12:00:00");
    }
    writeFile(HistoryName, history);
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    QString shown = QString::fromLatin1(history).replace(QLatin1String("\r\n"), "\n");
    shown.chop(1);
    EXPECT_EQ(w->RichEditReportFile->toPlainText(), shown);
    EXPECT_EQ(w->RichEditReportFile->blockCount(), 40001);
    EXPECT_FALSE(w->RichEditReportFile->isReadOnly());
    EXPECT_FALSE(w->RichEditReportFile->isModified());
    EXPECT_FALSE(w->RichEditReportFile->isUndoAvailable());

    w->SpeedButton1->click();
    w->SpeedButton1->click();
    EXPECT_EQ(report(), lines.join(QLatin1Char('\n')));
    dialogs->fileAnswers.push_back(path(QStringLiteral("out.txt")));
    w->SpeedButtonSaveReport->click();
    EXPECT_EQ(readFile(QStringLiteral("out.txt")), (lines.join("\r\n") + "\r\n").toLatin1());
    EXPECT_FALSE(w->RichEditReport->isReadOnly());
    EXPECT_TRUE(errors().isEmpty());
}

// A history of some megabytes is read on a worker while the window serves its events: a view is
// read-only and empty until its lines come; a value that does not read back is told once the
// lines before it are shown; a save meanwhile waits for the whole report.
TEST_F(ReportPage, ALongHistoryIsReadOnAWorkerAndItsErrorToldAfterItsLines) {
    QByteArray history = "[REPORT]\r\n";
    QStringList lines;
    for (int i = 0; i < 150000; ++i) {
        const QString address =
            QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
        history += address.toLatin1() + "=15.04.2003 12:00:00\r\n";
        lines << address + QStringLiteral(" - letzte Antwort am 15.04.2003 12:00:00");
    }
    history += "10.9.9.9=no date\r\n";
    writeFile(HistoryName, history);
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->RichEditReportFile->isReadOnly()); // the viewer's file is read on a worker too
    QTRY_VERIFY_WITH_TIMEOUT(!w->RichEditReportFile->isReadOnly(), 20000);
    EXPECT_EQ(w->RichEditReportFile->blockCount(), 150002);
    EXPECT_TRUE(w->RichEditReportFile->toPlainText().startsWith("[REPORT]\n10.0.0.0=15.04.2003"));

    w->SpeedButton1->click();
    EXPECT_TRUE(w->RichEditReport->isReadOnly());
    EXPECT_EQ(report(), QString());
    EXPECT_TRUE(errors().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!w->RichEditReport->isReadOnly(), 20000);
    EXPECT_EQ(report(), lines.join(QLatin1Char('\n')));
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains(QLatin1String("10.9.9.9"))) << errors()[0].toStdString();

    w->SpeedButton1->click();
    w->SpeedButton1->click(); // waits for the first
    dialogs->fileAnswers.push_back(path(QStringLiteral("out.txt")));
    w->SpeedButtonSaveReport->click();
    EXPECT_EQ(readFile(QStringLiteral("out.txt")), (lines.join("\r\n") + "\r\n").toLatin1());
    EXPECT_EQ(errors().size(), 3);
    EXPECT_FALSE(w->RichEditReport->isReadOnly());
}
