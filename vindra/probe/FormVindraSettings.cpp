// Loading the settings file when the window is created.
#include "FormVindra.h"

#include <QCoreApplication>

#include "core/Settings.h"
#include "module/core/ModuleState.h"
#include "platform/Error.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/UpDown.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QTreeWidget>
#include <optional>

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

QString TFormVindra::SettingsFile() const {
    return SettingsDir + QString::fromLatin1(SettingsFileName);
}

void TFormVindra::LoadSettings() {
    // What loading sets is no user change, also in a window made after an earlier one was shown.
    const QScopedValueRollback<bool> loading(LoadingSettings, true);
    platform::IniFile ini(SettingsFile());
    const QString global = QString::fromLatin1(GlobalSection);
    // Read once: a file of many ranges must not be reread for every key.
    std::optional<platform::IniText> stored;
    try {
        stored = ini.read();
    } catch (const platform::Error& e) {
        // Neither used nor replaced: the window opens with the built-in settings.
        platform::dialogs().message(
            this, QCoreApplication::translate("Settings", "The settings cannot be read, the built-in values are used.\n%1")
                      .arg(e.message()));
        return;
    }
    if (!stored) {
        try {
            ini.writeString(global, QStringLiteral("(c)"), QString::fromUtf8(AttributionText));
        } catch (const platform::Error& e) {
            // The window opens all the same, with the built-in settings.
            platform::dialogs().message(
                this,
                QCoreApplication::translate("Settings", "The settings cannot be stored, the built-in values are used.\n%1")
                    .arg(e.message()));
        }
        return;
    }
    const platform::IniText& text = *stored;

    for (const auto& [key, value] : text.readSectionValues(QString::fromLatin1(RangesSection)))
        AppendRange(ParseRangeLine(key, value));

    EditReportFileName->setText(text.readString(global, QStringLiteral("ReportFileName"),
                                                QString::fromUtf8(DefaultReportFileName)));

    // A stored number that is no whole number takes the default, one outside its up-down's
    // range the nearest bound: neither reaches the edit or the echo component as it stands.
    const std::pair<const EchoParameter*, platform::TUpDown*> parameters[] = {
        {&SizeParameter, UpDownSize},
        {&TimeoutParameter, UpDownTimeout},
        {&TTLParameter, UpDownTTL}};
    for (const auto& [parameter, upDown] : parameters) {
        const QString value = text.readString(global, QString::fromLatin1(parameter->key),
                                              QString::number(parameter->defaultValue));
        upDown->setPosition(StoredParameter(value, *parameter));
    }
    ApplyEchoParameters();
    for (const auto& [parameter, value] : {std::pair{&ProbeWindowParameter, &ProbeWindow},
                                           std::pair{&ProbeIntervalParameter, &ProbeInterval}})
        *value = StoredParameter(ini.readString(global, QString::fromLatin1(parameter->key),
                                                QString::number(parameter->defaultValue)),
                                 *parameter);
}

void TFormVindra::ApplyEchoParameters() {
    // Only a value an echo request can carry is applied (a stored TTL above 255 is not); the
    // edit of one that is not says why.
    int value = 0;
    if (EchoParameterValue(EditSize, SizeParameter, &value))
        PingProbe->Size = value;
    if (EchoParameterValue(EditTimeout, TimeoutParameter, &value))
        PingProbe->Timeout = value;
    if (EchoParameterValue(EditTTL, TTLParameter, &value))
        PingProbe->TTL = value;
}
