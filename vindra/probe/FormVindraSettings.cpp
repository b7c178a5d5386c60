// Loading the settings file when the window is created.
#include "FormVindra.h"

#include "core/Settings.h"
#include "module/core/ModuleState.h"
#include "platform/Error.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/UpDown.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QTreeWidget>

QTreeWidgetItem* TFormVindra::AppendRange(const RangeEntry& entry) {
    auto* item = new QTreeWidgetItem(QStringList{entry.start, entry.end, entry.description});
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    // The tick is set before the row joins the list, so appending is one change of the list.
    item->setCheckState(0, entry.ticked ? Qt::Checked : Qt::Unchecked);
    ListViewRanges->addTopLevelItem(item);
    return item;
}

RangeEntry TFormVindra::RangeAt(int row) const {
    const QTreeWidgetItem* item = ListViewRanges->topLevelItem(row);
    RangeEntry entry;
    if (!item)
        return entry;
    entry.start = item->text(0);
    entry.end = item->text(1);
    entry.description = item->text(2);
    entry.ticked = item->checkState(0) == Qt::Checked;
    return entry;
}

void TFormVindra::LoadSettings() {
    // What loading sets is no user change, also in a window made after an earlier one was shown.
    const QScopedValueRollback<bool> loading(LoadingSettings, true);
    Settings.setFile(SettingsDir + QString::fromLatin1(SettingsFileName));
    bool found = false;
    try {
        found = Settings.load();
    } catch (const platform::Error& e) {
        // Neither used nor replaced: the window opens with the built-in settings. An error, so
        // that a run nobody watches ends with a status that says so.
        platform::dialogs().error(
            this, QCoreApplication::translate(
                      "Settings", "The settings cannot be read, the built-in values are used.\n%1")
                      .arg(e.message()));
        return;
    }
    if (!found) {
        try {
            Settings.create();
        } catch (const platform::Error& e) {
            // The window opens all the same, with the built-in settings.
            platform::dialogs().error(
                this,
                QCoreApplication::translate(
                    "Settings", "The settings cannot be stored, the built-in values are used.\n%1")
                    .arg(e.message()));
        }
        return;
    }

    for (const RangeEntry& entry : Settings.ranges())
        AppendRange(entry);
    EditReportFileName->setText(Settings.reportFileName());
    // A stored number that is no whole number takes the default, one outside its up-down's
    // range the nearest bound: neither reaches the edit or the echo component as it stands.
    UpDownSize->setPosition(Settings.value(SizeParameter));
    UpDownTimeout->setPosition(Settings.value(TimeoutParameter));
    UpDownTTL->setPosition(Settings.value(TTLParameter));
    ApplyEchoParameters();
}

void TFormVindra::ApplyEchoParameters() {
    // Only a value an echo request can carry is applied (a stored TTL above 255 is not); the
    // edit of one that is not says why.
    for (const auto& [edit, parameter] :
         {std::pair<QLineEdit*, const EchoParameter*>{EditSize, &SizeParameter},
          {EditTimeout, &TimeoutParameter},
          {EditTTL, &TTLParameter}}) {
        int value = 0;
        if (EchoParameterValue(edit, *parameter, &value))
            Settings.setEchoValue(*parameter, value);
    }
}
