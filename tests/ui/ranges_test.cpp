// The range list, its entry page and saving the list.
#include "support/WindowFixture.h"

#include "module/core/ModuleState.h"
#include "platform/ui/HotSpeedButton.h"
#include "probe/RefusedField.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

using Kind = platform::ScriptedDialogs::Kind;

// Tests that begin with this text in PROBE.ini expect it back byte for byte after a save, so
// expected files are written as Head plus the section. The line ends are CR LF, as in those
// comparisons.
const QByteArray Head = QByteArray("[GLOBAL]\r\n(c)=") + AttributionText + "\r\n";

RangeEntry row(const char* start, const char* end, const char* description, bool ticked) {
    return {QString::fromUtf8(start), QString::fromUtf8(end), QString::fromUtf8(description),
            ticked};
}

// Reads the list through RangeAt, top to bottom, so a comparison covers the order of the rows as
// well as their contents.
std::vector<RangeEntry> rows(TFormVindra* w) {
    std::vector<RangeEntry> result;
    for (int i = 0; i < w->ListViewRanges->topLevelItemCount(); ++i)
        result.push_back(w->RangeAt(i));
    return result;
}

// The size check must stay an ASSERT: it leaves this function before the loop can index past the
// end of a shorter list. It ends only the helper, so the calling test still runs on after a
// mismatch.
void expectRows(TFormVindra* w, const std::vector<RangeEntry>& expected) {
    const std::vector<RangeEntry> actual = rows(w);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i])
            << "row " << i << ": " << actual[i].start.toStdString() << " | "
            << actual[i].end.toStdString() << " | " << actual[i].description.toStdString() << " | "
            << actual[i].ticked;
}

// Types the octets as the user would, field by field.
void enter(TFormVindra* w, const char* start, const char* end) {
    // Empty parts are kept by split, so "10.0..20" gives "10", "0", "" and "20", and the third
    // field is left empty instead of the last octet sliding into it.
    const QStringList s = QString::fromUtf8(start).split(QLatin1Char('.'));
    const QStringList e = QString::fromUtf8(end).split(QLatin1Char('.'));
    QLineEdit* starts[] = {w->EditStart1, w->EditStart2, w->EditStart3, w->EditStart4};
    QLineEdit* ends[] = {w->EditEnde1, w->EditEnde2, w->EditEnde3, w->EditEnde4};
    for (int i = 0; i < 4; ++i) {
        // value() gives an empty string for a part that is not there, so a text with fewer than
        // four parts clears the remaining fields.
        starts[i]->setText(s.value(i));
        ends[i]->setText(e.value(i));
    }
}

// The page is looked up by its widget, so the helper does not depend on where the tab stands.
QString entryCaption(TFormVindra* w) {
    return w->PageControl->tabText(w->PageControl->indexOf(w->TabSheet1));
}

} // namespace

class Ranges : public WindowFixture {
  protected:
    // A window whose list holds the given file's ranges.
    TFormVindra* createWith(const QByteArray& ranges, qint32 language = 0) {
        writeFile(QStringLiteral("PROBE.ini"), Head + "[RANGES]\r\n" + ranges);
        return create(language);
    }
};

TEST_F(Ranges, AddAndAcceptAppendsOneTickedRow) {
    TFormVindra* w = createWith("1.1.1.1=1.1.1.9#0~old\r\n");
    ASSERT_TRUE(w);
    // Both fields get a text before the add, to show that the add clears the octets but not the
    // description.
    w->EditBeschreibung->setText(QStringLiteral("Lab"));
    w->EditStart1->setText(QStringLiteral("99"));
    w->SpeedButtonAdd->click();
    EXPECT_EQ(w->EntryMode, 1);
    EXPECT_EQ(w->PageControl->currentWidget(), w->TabSheet1);
    EXPECT_EQ(entryCaption(w), QStringLiteral("Neuer Range-Eintrag"));
    EXPECT_TRUE(w->EditStart1->text().isEmpty());
    EXPECT_EQ(w->EditBeschreibung->text(), QStringLiteral("Lab")); // the description is kept
    EXPECT_FALSE(w->BitBtn1->isEnabled());
    // Opening the entry page is no change of the list yet, so there is nothing to save.
    EXPECT_FALSE(w->SpeedButtonSave->isEnabled());

    enter(w, "10.0.0.1", "10.0.0.2");
    EXPECT_TRUE(w->BitBtn1->isEnabled());
    w->EditEnde4->setText(QStringLiteral("20"));
    w->BitBtn1->click();

    expectRows(
        w, {row("1.1.1.1", "1.1.1.9", "old", false), row("10.0.0.1", "10.0.0.20", "Lab", true)});
    EXPECT_EQ(w->EntryMode, 0);
    EXPECT_EQ(w->PageControl->currentWidget(), w->TabSheetEinstellungen);
    EXPECT_TRUE(w->SpeedButtonSave->isEnabled());
    EXPECT_EQ(w->EditEnde4->text(), QStringLiteral("20")); // the fields keep their texts

    // A second OK finds no pending entry.
    w->HotSpeedButtonOK->click();
    // The fields still hold a valid range here; only EntryMode being 0 keeps the click from
    // appending it again.
    EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 2);
    // Nothing of this is written.
    EXPECT_EQ(settings(), Head + "[RANGES]\r\n1.1.1.1=1.1.1.9#0~old\r\n");
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(Ranges, EnglishCaptionAndTheTemplateOkButtonAccepts) {
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    w->SpeedButtonAdd->click();
    EXPECT_EQ(entryCaption(w), QStringLiteral("New Entry"));
    enter(w, "010.0.0.1", "10.0.00.2");
    w->HotSpeedButtonOK->click();
    expectRows(w, {row("010.0.0.1", "10.0.00.2", "", true)});
}

TEST_F(Ranges, CancelThenOkAppendsNothing) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    w->SpeedButtonAdd->click();
    enter(w, "10.0.0.1", "10.0.0.20");
    w->BitBtnCancel->click();
    EXPECT_EQ(w->EntryMode, 0);
    EXPECT_EQ(w->PageControl->currentWidget(), w->TabSheetEinstellungen);
    // Cancelling leaves the octets in place, so the two accepting calls below meet a complete
    // range and must still append nothing.
    EXPECT_EQ(w->EditStart1->text(), QStringLiteral("10"));
    w->HotSpeedButtonOK->click();
    // The result is 1 even though there was no entry to accept.
    EXPECT_EQ(ModuleSaveChanges(), 1);
    EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 0);
}

TEST_F(Ranges, OkWithoutAddOnlyShowsTheSettingsPage) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    enter(w, "10.0.0.1", "10.0.0.20"); // acceptable texts, but no add
    for (int way = 0; way < 2; ++way) {
        // Each pass starts from another page, so the settings page seen afterwards was brought up
        // by the call and is not left over from the pass before.
        w->PageControl->setCurrentWidget(w->TabSheetProbe);
        if (way == 0)
            w->HotSpeedButtonOK->click();
        else
            ModuleSaveChanges();
        EXPECT_EQ(w->PageControl->currentWidget(), w->TabSheetEinstellungen);
        EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 0);
    }
    EXPECT_FALSE(w->SpeedButtonSave->isEnabled());
}

TEST_F(Ranges, PendingEntryIsAcceptedByTheHostAfterLeavingThroughATab) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    w->SpeedButtonAdd->click();
    // The last octet falls from 200 to 1, yet the range is valid because the third rises from 0 to
    // 1: addresses are compared as a whole, not octet by octet.
    enter(w, "10.0.0.200", "10.0.1.1");
    w->PageControl->setCurrentWidget(w->TabSheetReport); // the user picks another page's tab
    EXPECT_EQ(w->EntryMode, 1);
    EXPECT_EQ(ModuleSaveChanges(), 1);
    expectRows(w, {row("10.0.0.200", "10.0.1.1", "", true)});
    EXPECT_EQ(w->PageControl->currentWidget(), w->TabSheetEinstellungen);
    // The first call used up the pending entry, so a second one must not add the same range twice.
    ModuleSaveChanges();
    EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 1);
}

// Entries that form no range keep the accept button disabled and append nothing; a field that
// can never be an octet is marked while typing, with no box.
TEST_F(Ranges, RefusedEntries) {
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    // A null mark means the entry is refused without blaming a field: start and end are equal, or
    // an octet is still empty. The last case ends in the letter O, not a zero.
    const struct {
        const char* start;
        const char* end;
        QLineEdit* marked;
    } cases[] = {
        {"10.0.0.1", "10.0.0.1", nullptr},        {"10.0.0.1", "10.0..20", nullptr},
        {"10.0.0.1", "10.0.0.256", w->EditEnde4}, {"10.0.0.-1", "10.0.0.20", w->EditStart4},
        {"10.0.x.1", "10.0.0.20", w->EditStart3}, {"10.0.0.1", "10.0.0.2O", w->EditEnde4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " - " + c.end);
        w->SpeedButtonAdd->click();
        enter(w, c.start, c.end);
        EXPECT_FALSE(w->BitBtn1->isEnabled());
        // All eight fields are compared with the one expected, so a mark on a wrong field fails
        // too; with a null pointer none may be marked.
        for (QLineEdit* e : {w->EditStart1, w->EditStart2, w->EditStart3, w->EditStart4,
                             w->EditEnde1, w->EditEnde2, w->EditEnde3, w->EditEnde4})
            EXPECT_EQ(IsMarkedRefused(e), e == c.marked) << e->objectName().toStdString();
        if (c.marked) {
            EXPECT_TRUE(c.marked->toolTip().contains(QLatin1Char('"') + c.marked->text() +
                                                     QLatin1Char('"')))
                << c.marked->toolTip().toStdString();
            EXPECT_TRUE(c.marked->toolTip().contains(QStringLiteral("0 to 255")));
        }
        // Accepting a refused entry still leads back to the settings page, but without a new row.
        w->HotSpeedButtonOK->click();
        EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 0);
        EXPECT_EQ(w->PageControl->currentWidget(), w->TabSheetEinstellungen);
    }
    EXPECT_TRUE(dialogs->shown.empty());

    // Mending the field removes its mark; emptying one only disables the button again.
    w->SpeedButtonAdd->click();
    enter(w, "10.0.0.1", "10.0.0.x");
    w->EditEnde4->setText(QStringLiteral("9"));
    EXPECT_FALSE(IsMarkedRefused(w->EditEnde4));
    EXPECT_TRUE(w->EditEnde4->toolTip().isEmpty());
    EXPECT_TRUE(w->BitBtn1->isEnabled());
    // An empty octet is unfinished rather than wrong: the range can't be accepted, but the field
    // gets no mark.
    w->EditStart2->clear();
    EXPECT_FALSE(w->BitBtn1->isEnabled());
    EXPECT_FALSE(IsMarkedRefused(w->EditStart2));
    EXPECT_TRUE(dialogs->shown.empty());
}

// A start above the end says why on the end fields, in either language, until the order is
// mended; the third octet decides here.
TEST_F(Ranges, StartAboveTheEndMarksTheEndFields) {
    for (const qint32 language : {1, 0}) {
        SCOPED_TRACE(language);
        TFormVindra* w = create(language);
        ASSERT_TRUE(w);
        w->SpeedButtonAdd->click();
        enter(w, "10.0.1.1", "10.0.0.200");
        EXPECT_FALSE(w->BitBtn1->isEnabled());
        for (QLineEdit* e : {w->EditStart1, w->EditStart2, w->EditStart3, w->EditStart4})
            EXPECT_FALSE(IsMarkedRefused(e)) << e->objectName().toStdString();
        for (QLineEdit* e : {w->EditEnde1, w->EditEnde2, w->EditEnde3, w->EditEnde4}) {
            EXPECT_TRUE(IsMarkedRefused(e)) << e->objectName().toStdString();
            EXPECT_TRUE(e->toolTip().contains(QStringLiteral("10.0.0.200")) &&
                        e->toolTip().contains(QStringLiteral("10.0.1.1")))
                << e->toolTip().toStdString();
            EXPECT_TRUE(e->toolTip().contains(language == 1 ? QStringLiteral("below the start")
                                                            : QStringLiteral("unter dem Start")))
                << e->toolTip().toStdString();
        }
        // The end becomes 10.0.2.200. Changing this one field must clear the marks on all four,
        // since the fault was in their order and not in a single octet.
        w->EditEnde3->setText(QStringLiteral("2"));
        EXPECT_TRUE(w->BitBtn1->isEnabled());
        for (QLineEdit* e : {w->EditEnde1, w->EditEnde2, w->EditEnde3, w->EditEnde4})
            EXPECT_FALSE(IsMarkedRefused(e)) << e->objectName().toStdString();
        EXPECT_TRUE(dialogs->shown.empty());
        // The window is released before the next language creates its own, so no text or mark
        // carries over.
        ModuleFree();
    }
}

TEST_F(Ranges, DeleteAsksAndRemovesOnYesOnly) {
    TFormVindra* w = createWith("10.0.0.1=10.0.0.20#1~Lab\r\n10.0.1.1=10.0.1.9#0~\r\n", 1);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->SpeedButtonDel->isEnabled());
    w->ListViewRanges->setCurrentItem(w->ListViewRanges->topLevelItem(0));
    EXPECT_TRUE(w->SpeedButtonDel->isEnabled());
    EXPECT_TRUE(w->SpeedButtonChange->isEnabled());
    EXPECT_FALSE(w->SpeedButtonChange->isVisible());

    // The scripted answer has to be set before the click, because the question is asked and
    // answered within it. False stands for No.
    dialogs->questionAnswers = {false};
    w->SpeedButtonDel->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Question);
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("Do you realy want to delete the 10.0.0.1 Entry ?"));
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Confirm Delete"));
    EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 2);
    EXPECT_FALSE(w->SpeedButtonSave->isEnabled());

    dialogs->questionAnswers = {true};
    w->SpeedButtonDel->click();
    expectRows(w, {row("10.0.1.1", "10.0.1.9", "", false)});
    // A removed row is a list change: it can be saved.
    EXPECT_TRUE(w->SpeedButtonSave->isEnabled());
    // Deleting changes only the list; the file keeps both lines until a save.
    EXPECT_EQ(settings(),
              Head + "[RANGES]\r\n10.0.0.1=10.0.0.20#1~Lab\r\n10.0.1.1=10.0.1.9#0~\r\n");

    // Without a selection the click only disables the buttons.
    w->ListViewRanges->clearSelection();
    // A click on a disabled button does nothing in Qt, so the button is enabled by hand to reach
    // its handler with no row selected.
    w->SpeedButtonDel->setEnabled(true);
    w->SpeedButtonDel->click();
    EXPECT_FALSE(w->SpeedButtonDel->isEnabled());
    EXPECT_FALSE(w->SpeedButtonChange->isEnabled());
    // Still the two questions from before: without a selection none is asked.
    EXPECT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 1);
}

TEST_F(Ranges, GermanDeleteQuestion) {
    TFormVindra* w = createWith("010.0.0.1=10.0.0.20#1~\r\n");
    ASSERT_TRUE(w);
    w->ListViewRanges->setCurrentItem(w->ListViewRanges->topLevelItem(0));
    // No answer is scripted here, and the row stays, so an unanswered question counts as No.
    w->SpeedButtonDel->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    // The question names the start as it stands in the list, with its leading zero.
    EXPECT_EQ(dialogs->shown[0].text,
              QString::fromUtf8("Soll Eintrag 010.0.0.1 wirklich gelöscht werden ?"));
    EXPECT_EQ(dialogs->shown[0].title, QString::fromUtf8("Löschen-Bestätigung"));
    EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 1);
}

TEST_F(Ranges, SaveWritesTheListInOrderAtTheEnd) {
    // The ranges come first in this file, so the save has to move their section behind [GLOBAL] to
    // match the text expected below.
    writeFile(QStringLiteral("PROBE.ini"),
              "[RANGES]\r\n10.0.0.1=10.0.0.20#1~Lab\r\n[GLOBAL]\r\n(c)=x\r\nSize=100\r\n");
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    // Unsaved ranges show as a mark on the save button (its top right corner).
    const auto marked = [w] {
        const QImage image = w->SpeedButtonSave->grab().toImage();
        // The mark's size is a third of the button's shorter side, held between 4 and 8 pixels,
        // and the pixel tested is near its middle. A 24 by 24 image gives 8, so the pixel is x =
        // 24 - 1 - 4 = 19, y = 4.
        const int size = qBound(4, qMin(image.width(), image.height()) / 3, 8);
        return image.pixelColor(image.width() - 1 - size / 2, size / 2) ==
               platform::THotSpeedButton::markColour();
    };
    EXPECT_FALSE(marked());
    // Unticking is a change of the list.
    w->ListViewRanges->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(w->SpeedButtonSave->isEnabled());
    EXPECT_TRUE(marked());
    w->SpeedButtonAdd->click();
    w->EditBeschreibung->setText(QStringLiteral("a#1~b~#0"));
    enter(w, "10.0.1.1", "10.0.2.1");
    w->BitBtn1->click();

    w->SpeedButtonSave->click();
    EXPECT_FALSE(w->SpeedButtonSave->isEnabled());
    EXPECT_FALSE(marked());
    // The other keys of [GLOBAL] survive, the unticked row is written with #0, and the new row
    // follows in list order.
    EXPECT_EQ(settings(),
              QByteArray("[GLOBAL]\r\n(c)=x\r\nSize=100\r\n[RANGES]\r\n"
                         "10.0.0.1=10.0.0.20#0~Lab\r\n10.0.1.1=10.0.2.1#1~a#1~b~#0\r\n"));
    EXPECT_TRUE(dialogs->shown.empty());

    // The next window shows what was saved, the description unchanged.
    ModuleFree();
    // The pointer is taken anew, as the earlier window ended with ModuleFree.
    w = create();
    ASSERT_TRUE(w);
    expectRows(w, {row("10.0.0.1", "10.0.0.20", "Lab", false),
                   row("10.0.1.1", "10.0.2.1", "a#1~b~#0", true)});
}

TEST_F(Ranges, RangesSharingAStartLeaveOneLine) {
    TFormVindra* w = createWith("10.0.0.1=10.0.0.5#1~first\r\n10.0.9.1=10.0.9.2#1~\r\n");
    ASSERT_TRUE(w);
    w->SpeedButtonAdd->click();
    w->EditBeschreibung->setText(QStringLiteral("last"));
    enter(w, "10.0.0.1", "10.0.0.9");
    w->BitBtn1->click();
    // Row 2 is the one just added. Unticking it shows that the tick, too, comes from the last row
    // with that start.
    w->ListViewRanges->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    w->SpeedButtonSave->click();
    // The start is the key of a line, so the list's three rows give two lines. The later row
    // replaces the end, tick and description, while the line keeps the place of the first one.
    EXPECT_EQ(settings(),
              Head + "[RANGES]\r\n10.0.0.1=10.0.0.9#0~last\r\n10.0.9.1=10.0.9.2#1~\r\n");
}

TEST_F(Ranges, SavingAnEmptyListRemovesTheSection) {
    TFormVindra* w = createWith("10.0.0.1=10.0.0.5#1~\r\n");
    ASSERT_TRUE(w);
    dialogs->questionAnswers = {true};
    w->ListViewRanges->setCurrentItem(w->ListViewRanges->topLevelItem(0));
    w->SpeedButtonDel->click();
    ASSERT_EQ(w->ListViewRanges->topLevelItemCount(), 0);
    w->SpeedButtonSave->click();
    // The section's heading goes as well, not just its lines.
    EXPECT_EQ(settings(), Head);
    ModuleFree();
    w = create();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 0);
}

TEST_F(Ranges, RefusedSaveNamesTheFileAndKeepsTheButton) {
    TFormVindra* w = createWith("10.0.0.1=10.0.0.5#1~\r\n");
    ASSERT_TRUE(w);
    // The list must differ from the file first, or the save button would be disabled and the click
    // below would do nothing.
    w->ListViewRanges->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    // A folder in the file's place cannot be written, not even by root.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("PROBE.ini"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("PROBE.ini")));
    w->SpeedButtonSave->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Error);
    EXPECT_TRUE(dialogs->shown[0].text.contains(path(QStringLiteral("PROBE.ini"))))
        << dialogs->shown[0].text.toStdString();
    // The change is still unsaved after the error, so the button stays enabled for another try.
    EXPECT_TRUE(w->SpeedButtonSave->isEnabled());
}
