// The range list and its entry page.
#include "FormVindra.h"

#include "RefusedField.h"
#include "core/AddressPaste.h"
#include "core/EntryCheck.h"
#include "module/core/ModuleState.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/HotSpeedButton.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <array>

namespace {

QStringList texts(std::initializer_list<const QLineEdit*> edits) {
    QStringList result;
    for (const QLineEdit* e : edits)
        result << e->text();
    return result;
}

QString octetReason(OctetVerdict verdict, const QString& text) {
    // A text left in one field that looks like a block, range or address but is none says why.
    const AddressPaste paste = ParseAddressPaste(text, English());
    if (paste.kind == AddressPaste::Kind::Invalid)
        return paste.error;
    switch (verdict) {
    case OctetVerdict::NotANumber:
    case OctetVerdict::OutOfRange:
        return Lang("\"%1\" is no octet: a whole number from 0 to 255 is needed.",
                    "\"%1\" ist kein Oktett: nötig ist eine ganze Zahl von 0 bis 255.")
            .arg(text);
    case OctetVerdict::Empty:
    case OctetVerdict::Octet:
        break;
    }
    return QString();
}

// The octet fields in the order of the entry check: start, then end.
std::array<QLineEdit*, 8> octetFields(const TFormVindra& w) {
    return {w.EditStart1, w.EditStart2, w.EditStart3, w.EditStart4,
            w.EditEnde1,  w.EditEnde2,  w.EditEnde3,  w.EditEnde4};
}

EntryVerdict checkEntry(const TFormVindra& w) {
    return CheckEntry(texts({w.EditStart1, w.EditStart2, w.EditStart3, w.EditStart4}),
                      texts({w.EditEnde1, w.EditEnde2, w.EditEnde3, w.EditEnde4}));
}

} // namespace

void TFormVindra::SpeedButtonAddClick(QObject*) {
    for (QLineEdit* e : octetFields(*this))
        e->clear();
    EntryMode = 1;
    // The page shows no tab; its caption is kept as the hidden tab's text.
    PageControl->setTabText(PageControl->indexOf(TabSheet1),
                            Lang("New Entry", "Neuer Range-Eintrag"));
    PageControl->setCurrentWidget(TabSheet1);
}

void TFormVindra::EditStart1Change(QObject*) {
    // A field that can never form an octet is marked with the reason while the user types, and
    // so are the end fields of an end below the start; an empty field only keeps the accept
    // button disabled.
    const EntryVerdict verdict = checkEntry(*this);
    const auto fields = octetFields(*this);
    const QString order =
        verdict.startAboveEnd
            ? Lang("The end %1 lies below the start %2: the end must be the higher address.",
                   "Das Ende %1 liegt unter dem Start %2: das Ende muss die höhere Adresse sein.")
                  .arg(JoinOctets(texts({EditEnde1, EditEnde2, EditEnde3, EditEnde4})),
                       JoinOctets(texts({EditStart1, EditStart2, EditStart3, EditStart4})))
            : QString();
    for (size_t i = 0; i < fields.size(); ++i)
        MarkRefused(fields[i], i >= 4 && verdict.startAboveEnd
                                   ? order
                                   : octetReason(verdict.octets[i], fields[i]->text()));
    BitBtn1->setEnabled(verdict.acceptable);
}

void TFormVindra::HotSpeedButtonOKClick(QObject*) {
    if (EntryMode == 1 && checkEntry(*this).acceptable) {
        RangeEntry entry;
        entry.start = JoinOctets(texts({EditStart1, EditStart2, EditStart3, EditStart4}));
        entry.end = JoinOctets(texts({EditEnde1, EditEnde2, EditEnde3, EditEnde4}));
        entry.description = EditBeschreibung->text();
        entry.ticked = true;
        AppendRange(entry);
        EntryMode = 0;
    }
    PageControl->setCurrentWidget(TabSheetEinstellungen);
}

void TFormVindra::BitBtnCancelClick(QObject*) {
    EntryMode = 0;
    PageControl->setCurrentWidget(TabSheetEinstellungen);
}

void TFormVindra::SpeedButtonDelClick(QObject*) {
    const QList<QTreeWidgetItem*> selected = ListViewRanges->selectedItems();
    if (selected.isEmpty()) {
        SpeedButtonDel->setEnabled(false);
        SpeedButtonChange->setEnabled(false);
        return;
    }
    QTreeWidgetItem* item = selected.front();
    const QString start = item->text(0);
    const QString question = English() ? QStringLiteral("Do you realy want to delete the ") +
                                             start + QStringLiteral(" Entry ?")
                                       : QStringLiteral("Soll Eintrag ") + start +
                                             QString::fromUtf8(" wirklich gelöscht werden ?");
    if (!platform::dialogs().question(this, question,
                                      Lang("Confirm Delete", "Löschen-Bestätigung")))
        return;
    delete item;
    // A removed row is a change of the list like an added one: without this, a deletion made
    // after a save could not be saved.
    ListViewRangesChange(ListViewRanges);
}

void TFormVindra::SpeedButtonSaveClick(QObject*) {
    QList<RangeEntry> ranges;
    for (int row = 0; row < ListViewRanges->topLevelItemCount(); ++row)
        ranges.append(RangeAt(row));
    Settings.writeRanges(ranges);
    SpeedButtonSave->setEnabled(false);
}

void TFormVindra::ListViewRangesSelectItem(QObject*) {
    const bool selected = !ListViewRanges->selectedItems().isEmpty();
    SpeedButtonDel->setEnabled(selected);
    SpeedButtonChange->setEnabled(selected);
}

void TFormVindra::ListViewRangesChange(QObject*) {
    if (ProbeWindowShown && !LoadingSettings)
        SpeedButtonSave->setEnabled(true);
}
