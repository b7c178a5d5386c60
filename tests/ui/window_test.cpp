// The probe window as the user sees it: texts of both languages, width, layout, keys.
#include "support/WindowFixture.h"

#include "module/core/ModuleState.h"
#include "platform/ui/HotSpeedButton.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Every text the language switch sets, English first.
struct Text {
    // Printed when a row fails, to tell which text was wrong.
    const char* what;
    // A plain function pointer: the lambdas in the table convert to it because they capture
    // nothing, and a capturing one would not compile.
    QString (*read)(TFormVindra*);
    const char* english;
    const char* german;
};

// A page that is not in the control has index -1, for which tabText gives an empty string, so a
// missing page fails the comparison rather than crashing.
QString tab(TFormVindra* w, QWidget* page) {
    return w->PageControl->tabText(w->PageControl->indexOf(page));
}

// Texts are compared whole, so colons, dots and even the blank at the end of "Gültig für ... "
// count. Rows with the same text twice make sure that the switch leaves that text alike in both
// languages. A new text needs a row here to be covered by the language test.
const Text texts[] = {
    {"settings tab", [](TFormVindra* w) { return tab(w, w->TabSheetEinstellungen); }, "Settings",
     "Einstellungen"},
    {"ranges col 0", [](TFormVindra* w) { return w->ListViewRanges->headerItem()->text(0); },
     "Start", "Start"},
    {"ranges col 1", [](TFormVindra* w) { return w->ListViewRanges->headerItem()->text(1); }, "End",
     "Ende"},
    {"ranges col 2", [](TFormVindra* w) { return w->ListViewRanges->headerItem()->text(2); },
     "Description", "Beschreibung"},
    {"IP group", [](TFormVindra* w) { return w->GroupBoxIPEigenschaften->title(); },
     "IP Settings:", "IP Eigenschaften:"},
    {"Label3", [](TFormVindra* w) { return w->Label3->text(); }, "Packet-Size:", "Packet-Größe:"},
    {"add hint", [](TFormVindra* w) { return w->SpeedButtonAdd->toolTip(); },
     "Add Range:", "Range hinzufügen:"},
    {"change hint", [](TFormVindra* w) { return w->SpeedButtonChange->toolTip(); }, "Edit Range",
     "Range bearbeiten"},
    {"delete hint", [](TFormVindra* w) { return w->SpeedButtonDel->toolTip(); }, "Delete Range",
     "Range löschen"},
    {"save hint", [](TFormVindra* w) { return w->SpeedButtonSave->toolTip(); }, "Save Settings",
     "Einstellungen speichern"},
    {"result col 0",
     [](TFormVindra* w) { return w->ListView->model()->headerData(0, Qt::Horizontal).toString(); },
     "IP Adress", "IP Adresse"},
    {"result col 1",
     [](TFormVindra* w) { return w->ListView->model()->headerData(1, Qt::Horizontal).toString(); },
     "Response (ms)", "Antwortzeit (ms)"},
    {"result col 2",
     [](TFormVindra* w) { return w->ListView->model()->headerData(2, Qt::Horizontal).toString(); },
     "DNS Name", "DNS Name"},
    {"result col 3",
     [](TFormVindra* w) { return w->ListView->model()->headerData(3, Qt::Horizontal).toString(); },
     "Last Answer from", "Letzte Antwort am"},
    {"loop box", [](TFormVindra* w) { return w->CheckBoxEndlosschleife->text(); }, "Loop",
     "Endlosschleife"},
    {"clear hint", [](TFormVindra* w) { return w->SpeedButtonDeleteListe->toolTip(); },
     "Delete List", "Liste löschen"},
    {"Label1", [](TFormVindra* w) { return w->Label1->text(); }, "Last Answer before",
     "Letzte Antwort vor"},
    {"Label2", [](TFormVindra* w) { return w->Label2->text(); }, "Days", "Tagen"},
    {"CheckBox1", [](TFormVindra* w) { return w->CheckBox1->text(); },
     "all Entry there never be responced", "incl. alle Einträge die bisher nie geantwortet haben"},
    {"viewer box", [](TFormVindra* w) { return w->CheckBoxReportFileAnzeigen->text(); },
     "Show Report File", "Report File anzeigen"},
    {"Label10", [](TFormVindra* w) { return w->Label10->text(); }, "Description:", "Beschreibung:"},
    {"generate", [](TFormVindra* w) { return w->SpeedButton1->text(); }, "Generate Report ...",
     "Report generieren ..."},
    // Texts that stay German in both languages.
    {"start hint", [](TFormVindra* w) { return w->PingButton->toolTip(); },
     "Startet den Ping des ges. Segments", "Startet den Ping des ges. Segments"},
    {"cancel hint", [](TFormVindra* w) { return w->CancelButton->toolTip(); },
     "Vorgang wir dabgebrochen (es dauert ein Weilchen, bitte auf Meldung warten)",
     "Vorgang wir dabgebrochen (es dauert ein Weilchen, bitte auf Meldung warten)"},
    {"save report hint", [](TFormVindra* w) { return w->SpeedButtonSaveReport->toolTip(); },
     "Report speichern", "Report speichern"},
    {"probe tab", [](TFormVindra* w) { return tab(w, w->TabSheetProbe); }, "Probe", "Probe"},
    {"report tab", [](TFormVindra* w) { return tab(w, w->TabSheetReport); }, "Report", "Report"},
    // The template's part of the switch.
    {"undo hint", [](TFormVindra* w) { return w->HotSpeedButtonUndo->toolTip(); },
     "Restore defaults", "Setzt alles wieder auf die Standartwerte"},
    {"ok hint", [](TFormVindra* w) { return w->HotSpeedButtonOK->toolTip(); },
     "Changes will be saved immediately", "Änderungen werden gespeichert"},
    {"registry hint", [](TFormVindra* w) { return w->HotSpeedButtonRegistry->toolTip(); },
     "Registry Lookup", "Wert in der Registry nachschlagen"},
    {"info hint", [](TFormVindra* w) { return w->HotSpeedButtonInfo->toolTip(); }, "Valid to ...",
     "Gültig für ... "},
    {"menu item", [](TFormVindra* w) { return w->Fensterwechseln1->text(); }, "Change Window",
     "Fenster wechseln"},
};

} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ProbeWindow : public WindowFixture {};

TEST_F(ProbeWindow, LanguageSwitchSetsEveryText) {
    // 1 stands for English, and 0, 2 and -1 must all end in German, so an unknown or negative
    // value falls back to German. Starting with 1 and going on to 0 also shows that no English
    // text is carried over into the next window.
    for (qint32 language : {1, 0, 2, -1}) {
        SCOPED_TRACE(language);
        TFormVindra* w = create(language);
        // The readers go straight through the pointer, so a failed creation has to stop the test
        // here.
        ASSERT_TRUE(w);
        for (const Text& t : texts)
            EXPECT_EQ(t.read(w), QString::fromUtf8(language == 1 ? t.english : t.german)) << t.what;
        // isVisibleTo asks whether the memo would show if the window itself did, so the answer
        // does not depend on the window being on screen. One of the two help memos must be shown
        // and the other hidden.
        EXPECT_EQ(w->MemoHelpUS->isVisibleTo(w), language == 1);
        EXPECT_EQ(w->MemoHelpD->isVisibleTo(w), language != 1);
        // Closes the round before the next create, so that each language meets a new window. The
        // pointer w must not be used after this.
        ModuleFree();
    }
}

TEST_F(ProbeWindow, DesignTextsUntilTheSwitchRuns) {
    // Made through the template's Create and not through the fixture's create, so no language has
    // been passed in.
    TFormVindra* w = TfrmVelkTemplate::Create<TFormVindra>();
    // The missing colon is the proof: after the switch the German hint reads "Range hinzufügen:",
    // with one.
    EXPECT_EQ(w->SpeedButtonAdd->toolTip(), QString::fromUtf8("Range hinzufügen"));
    EXPECT_EQ(tab(w, w->TabSheetEinstellungen), QStringLiteral("Einstellungen"));
    // The ampersand marks the shortcut letter and is part of what text() returns.
    EXPECT_EQ(w->PingButton->text(), QStringLiteral("&Start"));
    EXPECT_EQ(w->BitBtn1->text(), QString::fromUtf8("Ü&bernehmen"));
    // The test made this window itself, so it also deletes it.
    delete w;
}

TEST_F(ProbeWindow, OuterWidthIs600AtEveryShow) {
    // None of the numbers handed over is 600, so the width checked below has to come from the
    // window's own code.
    ModuleCreate(10, 10, 300, 453, 13, 0, "IP-Probe", "", 0x3FFFF, 1);
    TFormVindra* w = ProbeForm;
    ASSERT_TRUE(w);
    EXPECT_EQ(w->OuterWidth(), 600);
    w->SetOuterWidth(450); // the user drags it narrower
    // show() does nothing on a widget that is already visible, so the window must be hidden first
    // for the second show to count. Without this the width would stay at 450.
    w->hide();
    w->show();
    EXPECT_EQ(w->OuterWidth(), 600);
}

TEST_F(ProbeWindow, PageControlGrowsWithTheWindowAndButtonsKeepTheirEdges) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    // The rectangles are taken before the resize, so the checks hold for any design size. The test
    // compares shifts, not fixed coordinates.
    const QRect pages = w->PageControl->geometry();
    const QRect ok = w->HotSpeedButtonOK->geometry();
    const QRect info = w->HotSpeedButtonInfo->geometry();
    const QRect title = w->StaticTextTitle->geometry();
    // Width and height grow by different amounts, so code that mixes up the two directions cannot
    // pass.
    w->resize(w->width() + 40, w->height() + 30);
    // adjusted(0, 0, 40, 30) keeps the top left corner and moves the right and bottom edges, so
    // the pages stretch both ways. translated keeps the size: OK follows the bottom edge, Info the
    // right and bottom edges. The title stretches sideways and keeps its height.
    EXPECT_EQ(w->PageControl->geometry(), pages.adjusted(0, 0, 40, 30));
    EXPECT_EQ(w->HotSpeedButtonOK->geometry(), ok.translated(0, 30));
    EXPECT_EQ(w->HotSpeedButtonInfo->geometry(), info.translated(40, 30));
    EXPECT_EQ(w->StaticTextTitle->geometry(), title.adjusted(0, 0, 40, 0));
}

TEST_F(ProbeWindow, SaveButtonVisibleAtTheDesignSize) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    // A child's geometry is given in its parent's coordinates, the same ones the parent's rect()
    // uses, so the two can be compared directly. contains() wants the whole button inside, and a
    // button cut off at the lower edge fails.
    QWidget* panel = w->SpeedButtonSave->parentWidget();
    EXPECT_TRUE(panel->rect().contains(w->SpeedButtonSave->geometry()))
        << "panel " << panel->height() << " button bottom "
        << w->SpeedButtonSave->geometry().bottom();
    // These positions too are relative to the parent widget, not to the window.
    EXPECT_EQ(w->SpeedButtonDel->geometry().topLeft(), QPoint(5, 55));
    EXPECT_EQ(w->SpeedButtonAdd->geometry().topLeft(), QPoint(5, 5));
}

TEST_F(ProbeWindow, LockedWindowShowsTheReportPage) {
    TFormVindra* w = create(0, 12, 4096);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->PageControl->currentWidget(), w->TabSheetReport);
    // A disabled widget disables its children as well, so the pages cannot be worked while the
    // control is off. The Info button can stay enabled because it does not sit inside the page
    // control.
    EXPECT_FALSE(w->PageControl->isEnabled());
    EXPECT_TRUE(w->HotSpeedButtonInfo->isEnabled());
}

// Enter works the page's default button unless a button has the focus; Esc the probe page's
// Cancel while it is enabled; neither on other pages.
TEST_F(ProbeWindow, EnterAndEscapePerPage) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    // The lambdas hold references to these locals and stay connected as long as the buttons live,
    // so no button may be clicked once the test body has ended.
    int starts = 0, cancels = 0, accepts = 0;
    QObject::connect(w->PingButton, &QPushButton::clicked, [&] { ++starts; });
    QObject::connect(w->CancelButton, &QPushButton::clicked, [&] { ++cancels; });
    QObject::connect(w->BitBtn1, &QPushButton::clicked, [&] { ++accepts; });
    // Only the counters matter here: the handlers' own work is tested elsewhere.
    w->PingButton->setEnabled(true);
    // A disabled button gives no clicked signal. With all three enabled, a count of 0 on the
    // settings page is due to the page and not to the state of a button.
    w->CancelButton->setEnabled(true);
    w->BitBtn1->setEnabled(true);

    w->PageControl->setCurrentWidget(w->TabSheetEinstellungen);
    // The focus goes to a list, so that Enter is not simply taken by a focused button.
    w->ListViewRanges->setFocus();
    QTest::keyClick(w->ListViewRanges, Qt::Key_Return);
    QTest::keyClick(w->ListViewRanges, Qt::Key_Escape);
    // No counter can go below 0, so a sum of 0 means that none of the three was clicked.
    EXPECT_EQ(starts + cancels + accepts, 0);

    w->PageControl->setCurrentWidget(w->TabSheetProbe);
    w->ListView->setFocus();
    // Keep the sweep itself out of it.
    QObject::disconnect(w->PingButton, &QPushButton::clicked, w, nullptr);
    // Naming w as receiver removes the connections made to the window and leaves the counting
    // lambdas, which were connected without it. Both buttons must be cut off before the first key,
    // or Enter would start real work.
    QObject::disconnect(w->CancelButton, &QPushButton::clicked, w, nullptr);
    QTest::keyClick(w->ListView, Qt::Key_Return);
    EXPECT_EQ(starts, 1);
    QTest::keyClick(w->ListView, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    // The count must stay at 1 after this: Esc does not work a disabled Cancel.
    w->CancelButton->setEnabled(false);
    QTest::keyClick(w->ListView, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);

    w->PageControl->setCurrentWidget(w->TabSheet1);
    QObject::disconnect(w->BitBtn1, &QPushButton::clicked, w, nullptr);
    w->EditStart1->setFocus();
    QTest::keyClick(w->EditStart1, Qt::Key_Return);
    EXPECT_EQ(accepts, 1);
    // Enter went to this page's own default button; the start button of the probe page, though
    // still enabled, was not clicked again.
    EXPECT_EQ(starts, 1);
}
