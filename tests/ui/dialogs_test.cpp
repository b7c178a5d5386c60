/*
 * Checks the message, question, error and file boxes twice over: through the scripted double,
 * which records what would be shown, and through the real Qt dialogs. Both kinds are reached
 * through the one object that dialogs() returns, so every test first sets which is installed. A
 * real box blocks its caller in a nested event loop, so those tests arm whenModal beforehand, and
 * its timer answers the box from inside that loop. Further tests hold error reporting to the
 * expected texts and make sure that markup in names is shown literally.
 */
#include "platform/Error.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Guard.h"
#include "platform/ui/PlainText.h"
#include "support/WhenModal.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;

namespace {

// Installs the scripted double for each test; the raw pointer is for setting answers and reading
// the record, while setDialogs owns the object.
class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        auto s = std::make_unique<ScriptedDialogs>();
        scripted = s.get();
        setDialogs(std::move(s));
    }
    // Drops the double, so no later test meets its answers or its record.
    void TearDown() override { setDialogs(nullptr); }

    ScriptedDialogs* scripted = nullptr;
};

TEST_F(Dialogs, TheScriptAnswersThenFallsBackToNoAndCancel) {
    ASSERT_EQ(&dialogs(), scripted);
    // One answer for two questions: the first takes it, and the second finds the script empty and
    // gets No.
    scripted->questionAnswers = {true};
    scripted->fileAnswers = {QStringLiteral("/tmp/a.txt")};
    EXPECT_TRUE(dialogs().question(nullptr, QStringLiteral("Delete?"), QStringLiteral("Probe")));
    EXPECT_FALSE(dialogs().question(nullptr, QStringLiteral("Again?"), QStringLiteral("Probe")));

    FileDialogOptions options;
    options.initialDir = QStringLiteral(".");
    options.fileName = QStringLiteral("ZelProbeReport.TXT");
    EXPECT_EQ(dialogs().openFile(nullptr, options), QStringLiteral("/tmp/a.txt"));
    // The open dialog has used up the only file answer, so this one counts as cancelled.
    EXPECT_EQ(dialogs().saveFile(nullptr, options), std::nullopt);
    dialogs().message(nullptr, QStringLiteral("Big"));

    using Kind = ScriptedDialogs::Kind;
    // Two questions, an open, a save and a message, in the order asked; the size is asserted
    // because the indexes below rely on it.
    ASSERT_EQ(scripted->shown.size(), 5u);
    EXPECT_EQ(scripted->shown[0].kind, Kind::Question);
    EXPECT_EQ(scripted->shown[0].title, QStringLiteral("Probe"));
    EXPECT_EQ(scripted->shown[2].kind, Kind::OpenFile);
    // For file dialogs the record keeps the offered file name as text and the initial folder as
    // title.
    EXPECT_EQ(scripted->shown[2].text, QStringLiteral("ZelProbeReport.TXT"));
    EXPECT_EQ(scripted->shown[2].title, QStringLiteral("."));
    EXPECT_EQ(scripted->shown[3].kind, Kind::SaveFile);
    EXPECT_EQ(scripted->texts(Kind::Question), (QStringList{"Delete?", "Again?"}));
    EXPECT_EQ(scripted->texts(Kind::Message), QStringList{"Big"});
}

// Covers the kinds of exception in turn: the platform's own Error with a non-ASCII text, a
// standard exception shown by its what(), and a thrown int, which has no text and gives "Unknown
// error". The last case goes through guard, whose wrapped handler must turn the exception into a
// box instead of letting it out.
TEST_F(Dialogs, AnExceptionLeavingAHandlerGetsTheErrorBox) {
    showException(nullptr, std::make_exception_ptr(Error(QStringLiteral("Datei \"ä.ini\""))));
    showException(nullptr, std::make_exception_ptr(std::out_of_range("Range check error")));
    showException(nullptr, std::make_exception_ptr(42));
    guard(nullptr, [] { throw Error(QStringLiteral("from a handler")); })();
    EXPECT_EQ(
        scripted->texts(ScriptedDialogs::Kind::Error),
        (QStringList{"Datei \"ä.ini\"", "Range check error", "Unknown error", "from a handler"}));
}

TEST(RealDialogs, TheMessageBoxHasOneOkAndTheApplicationsCaption) {
    setDialogs(nullptr);
    QString text, title;
    // The starting values of buttons and icon differ from the expected ones, so the test fails if
    // the box is never answered.
    int buttons = -1;
    QMessageBox::Icon icon = QMessageBox::Critical;
    // Armed before the call, because message() does not return until the box is closed.
    whenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = int(box->buttons().size());
        // Closes the box; without the click the call below would block for good.
        box->button(QMessageBox::Ok)->click();
    });
    dialogs().message(nullptr, QStringLiteral("Valid for:"));
    EXPECT_EQ(text, QStringLiteral("Valid for:"));
    EXPECT_EQ(title, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, 1);
}

// Names from files and hosts reach boxes and tooltips; one that looks like markup is shown as
// it stands.
const QString LooksLikeMarkup =
    QStringLiteral("Cannot write \"/tmp/<b>x</b>&amp;<img src=a.png>\"");

TEST(RealDialogs, EveryBoxShowsMarkupAsItStands) {
    setDialogs(nullptr);
    // Makes sure Qt would take this text for markup; otherwise the test would prove nothing.
    ASSERT_TRUE(Qt::mightBeRichText(LooksLikeMarkup));
    std::vector<Qt::TextFormat> formats;
    const auto answer = [&] {
        whenModal<QMessageBox>([&](QMessageBox* box) {
            // Qt's own object name for the label with the box's text. If it is not found, AutoText
            // is noted and the comparison at the end fails.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            formats.push_back(label ? label->textFormat() : Qt::AutoText);
            // The question has more than one button and is answered No; the message and the error
            // have just OK.
            box->button(box->buttons().size() > 1 ? QMessageBox::No : QMessageBox::Ok)->click();
        });
    };
    // Each whenModal answers one box and then stops, so it is armed again before every call.
    answer();
    dialogs().message(nullptr, LooksLikeMarkup);
    answer();
    dialogs().question(nullptr, LooksLikeMarkup, QStringLiteral("<b>t</b>"));
    answer();
    dialogs().error(nullptr, LooksLikeMarkup);
    // Checks the count as well: three boxes, each with its label set to plain text.
    EXPECT_EQ(formats, std::vector<Qt::TextFormat>(3, Qt::PlainText));
}

// What a tooltip shows of its text: Qt draws it as markup where it looks like markup.
QString drawnAsToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument drawn;
    // Rendering the markup and taking its text back shows what a reader would see, with tags gone
    // and entities resolved.
    drawn.setHtml(tip);
    return drawn.toPlainText();
}

TEST(PlainToolTip, DrawsEveryCharacterAsItStands) {
    // Shows that the sample is altered when used as a tooltip unprepared, so the equalities below
    // mean something.
    ASSERT_NE(drawnAsToolTip(LooksLikeMarkup), LooksLikeMarkup);
    // Besides tags, the samples hold what HTML would change silently: indentation and an empty
    // line, an entity, a whole document, markup after a plain first line, and a bare ampersand.
    for (const QString& text :
         {LooksLikeMarkup, QStringLiteral("<p>a\n  <p>b</p>\n\nc"), QStringLiteral("x &lt; y"),
          QStringLiteral("<!DOCTYPE html><html><body>h</body></html>"),
          QStringLiteral("first line plain\n<b>second</b>"),
          QStringLiteral("Cannot write \"a & b\"")}) {
        EXPECT_EQ(drawnAsToolTip(ui::plainToolTip(text)), text) << text.toStdString();
    }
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
    // Starts as true so that the check for false also fails if the dialog never came up.
    bool confirms = true;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        folder = dialog->directory().absolutePath();
        confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        // Found by the object name Qt's own dialog gives its name field, which the system's native
        // dialog would not have.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        offered = edit->text();
        // Removes the offered name first, so that the typed one replaces it instead of being added
        // to it.
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("chosen"));
        // Return accepts the dialog and lets saveFile come back.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    const std::optional<QString> chosen = dialogs().saveFile(nullptr, options);
    EXPECT_EQ(offered, QStringLiteral("offered.txt"));
    EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
    // The dialog must not ask about overwriting by itself.
    EXPECT_FALSE(confirms);
    // Typed as "chosen" without a suffix, the name comes back as "chosen.txt" with the full path
    // of the initial folder.
    EXPECT_EQ(chosen, QDir(dir.path()).absoluteFilePath(QStringLiteral("chosen.txt")));
}

} // namespace
