/*
 * Drives the probe window from creation through showing, language change and keyboard input.
 * FormCreate picks the settings page and loads the settings, FormShow may start a sweep straight
 * away, and Sprache rewrites the captions and then has the rows arranged anew for the new text
 * widths. The result list is a view on rows that belong to sweep_, which ties the two together
 * until the destructor. Key presses and watched events are turned into button clicks and handler
 * calls, and what is not used goes on to the template.
 */
#include "FormVindra.h"

#include "module/core/ModuleState.h"
#include "platform/ini/IniFile.h"
#include "platform/process/Layout.h"
#include "platform/process/Process.h"
#include "platform/ui/HotSpeedButton.h"
#include "probing/Sweep.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

// Members are destroyed before the base class deletes the child widgets, so sweep_ and its rows go
// while ListView still exists.
TFormVindra::~TFormVindra() {
    // The rows go with the sweep, before the list does.
    ListView->setModel(nullptr);
}

QString TFormVindra::StatusText() const {
    return StatusBarProbe->currentMessage();
}

void TFormVindra::SetStatusText(const QString& text) {
    StatusBarProbe->showMessage(text);
}

void TFormVindra::FormCreate() {
    TfrmVelkTemplate::FormCreate();
    // On an unsupported system the window keeps the page the constructor chose, and no settings
    // are read.
    if (!SystemSupported)
        return;
    PageControl->setCurrentWidget(TabSheetEinstellungen);
    sweep_->clearResults();
    // Set before LoadSettings, because the settings file is looked for in this folder.
    SettingsDir = platform::settingsDir();
    LoadSettings();
}

void TFormVindra::FormShow() {
    TfrmVelkTemplate::FormShow();
    // Replaces the width the host passed to ModuleCreate, which is set before the window is shown.
    SetOuterWidth(600);
    ProbeWindowShown = true;
    const QStringList args = platform::arguments();
    // A show during a running sweep (hidden and shown again) starts no second one.
    if (args.size() > 1 && args.at(1) == QLatin1String("/AUTO") && !SweepRunning())
        PingButtonClick(nullptr);
}

// Lang chooses by LanguageId, not by L, so the module's language must already be switched when the
// captions are set. Result columns 2 and 4 are left out: their captions, "DNS Name" and "MAC",
// read the same in both languages.
void TFormVindra::Sprache(qint32 L) {
    TfrmVelkTemplate::Sprache(L);
    PageControl->setTabText(PageControl->indexOf(TabSheetEinstellungen),
                            Lang("Settings", "Einstellungen"));
    QTreeWidgetItem* ranges = ListViewRanges->headerItem();
    ranges->setText(0, Lang("Start", "Start"));
    ranges->setText(1, Lang("End", "Ende"));
    ranges->setText(2, Lang("Description", "Beschreibung"));
    GroupBoxIPEigenschaften->setTitle(Lang("IP Settings:", "IP Eigenschaften:"));
    Label3->setText(Lang("Packet-Size:", "Packet-Größe:"));
    SpeedButtonAdd->setToolTip(Lang("Add Range:", "Range hinzufügen:"));
    SpeedButtonChange->setToolTip(Lang("Edit Range", "Range bearbeiten"));
    SpeedButtonDel->setToolTip(Lang("Delete Range", "Range löschen"));
    SpeedButtonSave->setToolTip(Lang("Save Settings", "Einstellungen speichern"));
    ResultModel& results = sweep_->results();
    results.setHeaderData(0, Qt::Horizontal, Lang("IP Adress", "IP Adresse"));
    results.setHeaderData(1, Qt::Horizontal, Lang("Response (ms)", "Antwortzeit (ms)"));
    results.setHeaderData(3, Qt::Horizontal, Lang("Last Answer from", "Letzte Antwort am"));
    results.setHeaderData(ResultModel::VendorColumn, Qt::Horizontal, Lang("Vendor", "Hersteller"));
    CheckBoxEndlosschleife->setText(Lang("Loop", "Endlosschleife"));
    SpeedButtonDeleteListe->setToolTip(Lang("Delete List", "Liste löschen"));
    Label1->setText(Lang("Last Answer before", "Letzte Antwort vor"));
    Label2->setText(Lang("Days", "Tagen"));
    CheckBox1->setText(Lang("all Entry there never be responced",
                            "incl. alle Einträge die bisher nie geantwortet haben"));
    CheckBoxReportFileAnzeigen->setText(Lang("Show Report File", "Report File anzeigen"));
    Label10->setText(Lang("Description:", "Beschreibung:"));
    SpeedButton1->setText(Lang("Generate Report ...", "Report generieren ..."));
    // Comes last because it measures the captions; a text set after it would keep the room of the
    // old one.
    ArrangeCaptions();
}

void TFormVindra::keyPressEvent(QKeyEvent* event) {
    // The page's default and cancel buttons, as a dialog has them: a focused button takes Enter
    // as its own click; otherwise Enter works the default button of the page shown, and Esc the
    // cancel button of the probe page.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    if (!enter && !escape)
        return TfrmVelkTemplate::keyPressEvent(event);
    QAbstractButton* target = nullptr;
    if (enter) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()))
            target = focused;
        else if (PageControl->currentWidget() == TabSheetProbe)
            target = PingButton;
        else if (PageControl->currentWidget() == TabSheet1)
            target = BitBtn1;
    } else if (PageControl->currentWidget() == TabSheetProbe) {
        target = CancelButton;
    }
    // Without a usable target the key goes on to the template. That happens on the settings page
    // when no push button has the focus, and for Esc while CancelButton is disabled.
    if (target && target->isEnabled() && target->isVisible()) {
        target->click();
        event->accept();
        return;
    }
    TfrmVelkTemplate::keyPressEvent(event);
}

bool TFormVindra::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TabSheetReport && event->type() == QEvent::Show)
        RunHandler([this] { TabSheetReportShow(TabSheetReport); });
    if (event->type() == QEvent::FocusOut)
        for (QLineEdit* e : {EditSize, EditTimeout, EditTTL})
            if (watched == e)
                RunHandler([this, e] { EchoParameterLeft(e); });
    // Both cases above only listen: the event still takes its normal way, so the page is shown and
    // the edit loses its focus as usual.
    return TfrmVelkTemplate::eventFilter(watched, event);
}
