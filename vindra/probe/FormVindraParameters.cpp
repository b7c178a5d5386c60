// The echo parameters and the history file name.
#include "FormVindra.h"

#include "RefusedField.h"
#include "core/EchoCheck.h"
#include "core/OfferedFileName.h"
#include "module/core/ModuleState.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/Dialogs.h"

#include <QFileInfo>
#include <QLineEdit>

namespace {

QString echoReason(EchoVerdict verdict, const QString& text, const EchoParameter& parameter) {
    switch (verdict) {
    case EchoVerdict::NotWholeNumber:
    case EchoVerdict::OutOfRange:
        return Lang("\"%1\" is not used: a whole number from %2 to %3 is needed.",
                    "\"%1\" wird nicht verwendet: nötig ist eine ganze Zahl von %2 bis %3.")
            .arg(text)
            .arg(parameter.min)
            .arg(parameter.max);
    case EchoVerdict::NotSendable:
        return Lang("A time to live of %1 cannot be sent and is not used: at most %2.",
                    "Eine Lebensdauer (TTL) von %1 kann nicht gesendet werden und wird nicht "
                    "verwendet: höchstens %2.")
            .arg(text.trimmed())
            .arg(SendableMax(parameter));
    case EchoVerdict::Usable:
        break;
    }
    return QString();
}

} // namespace

bool TFormVindra::EchoParameterValue(QLineEdit* edit, const EchoParameter& parameter, int* value) {
    const EchoVerdict verdict = CheckEchoText(edit->text(), parameter, value);
    MarkRefused(edit, echoReason(verdict, edit->text(), parameter));
    return verdict == EchoVerdict::Usable;
}

void TFormVindra::EditSizeChange(QObject*) {
    if (!ProbeWindowShown || LoadingSettings)
        return;
    // All three are written together, so one text that cannot be used keeps all three from the
    // file and from the echo component; every refused edit is marked.
    bool usable = EchoParameterValue(EditSize, SizeParameter, nullptr);
    usable = EchoParameterValue(EditTimeout, TimeoutParameter, nullptr) && usable;
    usable = EchoParameterValue(EditTTL, TTLParameter, nullptr) && usable;
    if (!usable)
        return;
    platform::IniFile(SettingsFile())
        .writeStrings(QString::fromLatin1(GlobalSection),
                      {{QString::fromLatin1(SizeParameter.key), EditSize->text()},
                       {QString::fromLatin1(TimeoutParameter.key), EditTimeout->text()},
                       {QString::fromLatin1(TTLParameter.key), EditTTL->text()}});
    ApplyEchoParameters();
}

void TFormVindra::SpeedButtonReportFileNameClick(QObject*) {
    platform::FileDialogOptions options = OpenDialogReportFileName;
    options.fileName = OfferedFileName(options.initialDir, options.fileName);
    const std::optional<QString> chosen = platform::dialogs().openFile(this, options);
    if (!chosen)
        return;
    const QString fileName = QFileInfo(*chosen).absoluteFilePath();
    OpenDialogReportFileName.fileName = fileName;
    EditReportFileName->setText(fileName);
    platform::IniFile(SettingsFile())
        .writeString(QString::fromLatin1(GlobalSection), QStringLiteral("ReportFileName"),
                     EditReportFileName->text());
}
