// The module's language reaches what we and Qt add to the module's own texts: the standard
// buttons of a box and a file dialog, and our own messages, switched with the language.
#include "module/core/ModuleState.h"
#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/ini/IniFile.h"
#include "platform/locale/Translations.h"
#include "platform/ui/Dialogs.h"
#include "support/WhenModal.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Strips the shortcut marker, so "&Ja" compares as "Ja". A missing button gives "(none)", which
// fails the comparison instead of crashing on a null pointer.
QString shown(const QAbstractButton* button) {
    return button ? QString(button->text()).remove(QLatin1Char('&')) : QStringLiteral("(none)");
}

class Language : public ::testing::Test {
  protected:
    // These tests operate real message boxes and file dialogs, so no substitute set by another
    // test may remain.
    void SetUp() override { setDialogs(nullptr); }
    // The language outlives a test, so each one ends by setting it to English again.
    void TearDown() override { SetLanguageId(1); }

    // The two buttons of the real Yes/No question, answered No.
    std::pair<QString, QString> questionButtons() {
        std::pair<QString, QString> texts;
        // Has to be set up before question(), which does not return until the box is closed. The
        // handler runs while the box is open, reads both captions into texts and then clicks No,
        // which makes question() return false.
        whenModal<QMessageBox>([&](QMessageBox* box) {
            texts = {shown(box->button(QMessageBox::Yes)), shown(box->button(QMessageBox::No))};
            box->button(QMessageBox::No)->click();
        });
        EXPECT_FALSE(dialogs().question(nullptr, QStringLiteral("Range löschen?"), QString()));
        return texts;
    }
};

TEST_F(Language, StandardButtonsFollowTheModulesLanguage) {
    // Only 1 selects English; 0 and the ids outside the known pair, 2 and -1, are expected to give
    // German.
    for (const qint32 id : {0, 2, -1}) {
        SetLanguageId(id);
        EXPECT_EQ(questionButtons(), std::make_pair(QString("Ja"), QString("Nein"))) << id;
    }
    SetLanguageId(1);
    EXPECT_EQ(questionButtons(), std::make_pair(QString("Yes"), QString("No")));
    SetLanguageId(0); // and back, without a new window
    EXPECT_EQ(questionButtons(), std::make_pair(QString("Ja"), QString("Nein")));
}

TEST_F(Language, TheFileDialogFollowsTheModulesLanguage) {
    for (const auto& [id, cancel] : {std::make_pair(0, "Abbrechen"), std::make_pair(1, "Cancel")}) {
        SetLanguageId(id);
        QString text;
        // Prepared before openFile() for the same reason as with the question. Rejecting the
        // dialog is what makes openFile() return nullopt.
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            auto* box = dialog->findChild<QDialogButtonBox*>();
            // findChild() gives null if the dialog has no such button box; the text "(none)" then
            // fails the check below.
            text = box ? shown(box->button(QDialogButtonBox::Cancel)) : QStringLiteral("(none)");
            dialog->reject();
        });
        EXPECT_EQ(dialogs().openFile(nullptr, {}), std::nullopt);
        EXPECT_EQ(text, QLatin1String(cancel)) << id;
    }
}

// A history file that is a folder: our message, in the module's language, naming the file.
TEST_F(Language, OurFileErrorsFollowTheModulesLanguage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("ZelProbeReport.txt"));
    // A folder under the history file's name makes the access fail without relying on file
    // permissions.
    ASSERT_TRUE(QDir().mkdir(folder));
    // Runs the same failing call each time, so the two texts can differ only through the language
    // set before it.
    const auto message = [&] {
        try {
            // The call is a write, yet the error expected below is about reading the existing
            // file.
            IniFile(folder).writeString(QStringLiteral("REPORT"), QStringLiteral("10.0.0.1"),
                                        QString());
        } catch (const Error& e) {
            return e.message();
        }
        // Reached only if nothing was thrown; the comparisons below then fail with a readable
        // text.
        return QStringLiteral("(no error)");
    };
    SetLanguageId(0);
    const QString german = message();
    SetLanguageId(1);
    const QString english = message();
    // Compared as std::string so that a failure prints the texts legibly.
    EXPECT_EQ(english.toStdString(),
              QStringLiteral("Cannot read the file \"%1\": it is a folder, not a file")
                  .arg(folder)
                  .toStdString());
    EXPECT_EQ(german.toStdString(),
              QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: sie ist ein Ordner, "
                             "keine Datei")
                  .arg(folder)
                  .toStdString());
}

} // namespace
