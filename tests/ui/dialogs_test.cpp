/*
 * Checks the dialog layer from both sides: first the scripted double, which answers from lists and
 * records what it was asked, then the real Qt boxes. Code under test reaches either one through
 * dialogs(), and setDialogs chooses which, with null selecting the real ones. Real boxes block
 * their caller, so those tests arrange the answer with whenModal beforehand and compare the
 * captured values after the call returns.
 */
#include "platform/Error.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Guard.h"
#include "support/WhenModal.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;

namespace {

// Installs a fresh double for each test, so no answers or records carry over. The raw pointer
// stays usable until TearDown hands the dialogs back.
class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        auto s = std::make_unique<ScriptedDialogs>();
        scripted = s.get();
        setDialogs(std::move(s));
    }
    void TearDown() override { setDialogs(nullptr); }

    ScriptedDialogs* scripted = nullptr;
};

TEST_F(Dialogs, TheScriptAnswersThenFallsBackToNoAndCancel) {
    ASSERT_EQ(&dialogs(), scripted);
    // One answer for two questions: the first takes true, the second finds the list empty and gets
    // false.
    scripted->questionAnswers = {true};
    scripted->fileAnswers = {QStringLiteral("/tmp/a.txt")};
    EXPECT_TRUE(dialogs().question(nullptr, QStringLiteral("Delete?"), QStringLiteral("Probe")));
    EXPECT_FALSE(dialogs().question(nullptr, QStringLiteral("Again?"), QStringLiteral("Probe")));

    FileDialogOptions options;
    options.initialDir = QStringLiteral(".");
    options.fileName = QStringLiteral("ZelProbeReport.TXT");
    // Opening and saving draw on the same list of file answers. The open call uses up the single
    // entry, so the save that follows counts as cancelled.
    EXPECT_EQ(dialogs().openFile(nullptr, options), QStringLiteral("/tmp/a.txt"));
    EXPECT_EQ(dialogs().saveFile(nullptr, options), std::nullopt);
    dialogs().message(nullptr, QStringLiteral("Big"));

    using Kind = ScriptedDialogs::Kind;
    // Two questions, an open, a save and a message make five records, kept in the order of the
    // calls.
    ASSERT_EQ(scripted->shown.size(), 5u);
    EXPECT_EQ(scripted->shown[0].kind, Kind::Question);
    EXPECT_EQ(scripted->shown[0].title, QStringLiteral("Probe"));
    EXPECT_EQ(scripted->shown[2].kind, Kind::OpenFile);
    // For file dialogs the record holds the offered file name as its text and the initial folder
    // as its title.
    EXPECT_EQ(scripted->shown[2].text, QStringLiteral("ZelProbeReport.TXT"));
    EXPECT_EQ(scripted->shown[2].title, QStringLiteral("."));
    EXPECT_EQ(scripted->shown[3].kind, Kind::SaveFile);
    EXPECT_EQ(scripted->texts(Kind::Question), (QStringList{"Delete?", "Again?"}));
    EXPECT_EQ(scripted->texts(Kind::Message), QStringList{"Big"});
}

TEST_F(Dialogs, AnExceptionLeavingAHandlerGetsTheErrorBox) {
    // Three kinds of exception take different routes to the box: the platform's Error shows its
    // QString with the umlaut intact, a standard exception shows its what() text, and a thrown int
    // has no text and becomes "Unknown error".
    showException(nullptr, std::make_exception_ptr(Error(QStringLiteral("Datei \"ä.ini\""))));
    showException(nullptr, std::make_exception_ptr(std::out_of_range("Range check error")));
    showException(nullptr, std::make_exception_ptr(42));
    // guard returns a wrapped handler, which the last pair of parentheses calls. The exception
    // must end inside the wrapper, or it would fail the test here.
    guard(nullptr, [] { throw Error(QStringLiteral("from a handler")); })();
    EXPECT_EQ(
        scripted->texts(ScriptedDialogs::Kind::Error),
        (QStringList{"Datei \"ä.ini\"", "Range check error", "Unknown error", "from a handler"}));
}

TEST(RealDialogs, TheMessageBoxHasOneOkAndTheApplicationsCaption) {
    setDialogs(nullptr);
    QString text, title;
    // The starting values differ from the expected ones, so the checks fail if the box never
    // appears.
    int buttons = -1;
    QMessageBox::Icon icon = QMessageBox::Critical;
    // Has to be armed before the message call, which waits in its own event loop; the polling
    // timer fires inside that loop.
    whenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = int(box->buttons().size());
        // Closes the box, which lets the blocked message call return.
        box->button(QMessageBox::Ok)->click();
    });
    dialogs().message(nullptr, QStringLiteral("Valid for:"));
    EXPECT_EQ(text, QStringLiteral("Valid for:"));
    EXPECT_EQ(title, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, 1);
}

TEST(RealDialogs, TheSaveDialogReturnsTheTypedNameWithTheDefaultSuffix) {
    setDialogs(nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileDialogOptions options;
    options.initialDir = dir.path();
    options.fileName = QStringLiteral("offered.txt");
    options.defaultSuffix = QStringLiteral("txt");
    QString offered, folder;
    bool confirms = true;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        folder = dialog->directory().absolutePath();
        confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        // This is the object name inside Qt's own widget dialog, so the test depends on that
        // dialog being used rather than a native one.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        offered = edit->text();
        edit->clear();
        // Typed without a suffix on purpose: "chosen" has to come back as "chosen.txt" through
        // defaultSuffix.
        QTest::keyClicks(edit, QStringLiteral("chosen"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    const std::optional<QString> chosen = dialogs().saveFile(nullptr, options);
    EXPECT_EQ(offered, QStringLiteral("offered.txt"));
    EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
    // The dialog itself must not ask before overwriting.
    EXPECT_FALSE(confirms);
    // The result is an absolute path in the initial folder, although only a bare name was typed.
    EXPECT_EQ(chosen, QDir(dir.path()).absoluteFilePath(QStringLiteral("chosen.txt")));
}

} // namespace
